#pragma once

#include <cstdint>
#include <string>

#include "foundation/config_manager.h"
#include "foundation/status.h"

namespace kestrel {

// The configuration store the application makes: a ConfigManager whose port, message delay,
// message interval and command file settings (ids 2, 17, 18, 101) go to the operating
// system's UPS service key first and to KESTREL.INI only when the key does not answer.
class UpsServiceConfig : public ConfigManager {
  public:
    explicit UpsServiceConfig(const std::string& path);

    Status GetById(int32_t id, std::string& out) override;
    Status SetById(int32_t id, const char* value) override;

    // 0 and the value, or non-zero when the service key does not answer.
    virtual Status ReadServiceValue(int32_t id, std::string& out);
    // 0 when the service key took the value, kValueRefused for a number that is not one (nothing is
    // written anywhere then); a value that does not exist is never made.
    virtual Status WriteServiceValue(int32_t id, const char* value);

    static constexpr const char* kServiceKey = "SYSTEM\\CurrentControlSet\\Services\\UPS";
};

}  // namespace kestrel
