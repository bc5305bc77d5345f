#pragma once

#include <cstdint>
#include <string>

namespace kestrel {

// Synchronous server attribute reads and writes (the console object answers them).
class AttributeGateway {
  public:
    virtual ~AttributeGateway() = default;
    // status::kOk and the value, or the failure's status code.
    [[nodiscard]] virtual int32_t GetAttribute(int32_t code, std::string& value) = 0;
    [[nodiscard]] virtual int32_t SetAttribute(int32_t code, const std::string& value) = 0;
};

}  // namespace kestrel
