#pragma once

#include <cstdint>
#include <string>

#include "foundation/base_object.h"
#include "foundation/status.h"

namespace kestrel {

// The base of the transports' addresses: a host text and the address it resolves to, both
// absent until set. Each transport fills the address from the host text its own way.
class NetAddress : public BaseObject {
  public:
    // 0 when the address was filled in, else the transport's failure code.
    virtual Status Resolve() = 0;

    // Null when absent.
    const char* Host() const { return hasHost_ ? host_.c_str() : nullptr; }
    const char* Address() const { return hasAddress_ ? address_.c_str() : nullptr; }
    // Each stores a copy; null clears.
    void SetHost(const char* host) { Store(host_, hasHost_, host); }
    void SetAddress(const char* address) { Store(address_, hasAddress_, address); }

  private:
    static void Store(std::string& text, bool& present, const char* value) {
        present = value != nullptr;
        text = present ? value : "";
    }

    std::string host_;
    std::string address_;
    bool hasHost_ = false;
    bool hasAddress_ = false;
};

}  // namespace kestrel
