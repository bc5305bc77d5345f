#pragma once

#include <cstdint>
#include <string>

#include "foundation/status.h"

namespace kestrel {

// Synchronous server attribute reads and writes (the console object answers them).
class AttributeGateway {
  public:
    virtual ~AttributeGateway() = default;
    // kOk and the value, or the failure.
    virtual Status GetAttribute(int32_t code, std::string& value) = 0;
    virtual Status SetAttribute(int32_t code, const std::string& value) = 0;
};

}  // namespace kestrel
