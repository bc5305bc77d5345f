/*
 * Routes four settings between the UPS service's registry key and the base ConfigManager. GetById
 * and SetById first ask ServiceValueName whether an id is mirrored, then try ReadServiceValue or
 * WriteServiceValue, and fall back to the base class when the key gives no answer. Reads also
 * branch on OsKind, while writes do not. No state is kept here: each access opens the key anew.
 */
#include "foundation/ups_service_config.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "foundation/registry_key.h"
#include "foundation/status.h"
#include "foundation/system_query.h"
#include "platform/config/registry.h"

namespace kestrel {

namespace {

constexpr Status kNoAnswer = ToStatus(-1);
constexpr uint32_t kMaxValue = 128;

// The value name under the service key of a mirrored id; null for every other id.
const char* ServiceValueName(int32_t id) {
    switch (id) {
        case 2:
            return "Port";
        case 17:
            return "FirstMessageDelay";
        case 18:
            return "MessageInterval";
        case 101:
            return "CommandFile";
        default:
            return nullptr;
    }
}

// A decimal text as a DWORD; false for anything that is not a number in range, so that a typo
// never silently stores 0.
bool ParseDword(const char* text, uint32_t& out) {
    if (text == nullptr || *text == '\0') {
        return false;
    }
    char* end = nullptr;
    // strtoull leaves errno alone on success, so a stale error from an earlier call would
    // otherwise reject a good number.
    errno = 0;
    unsigned long long value = std::strtoull(text, &end, 10);
    // The end check refuses trailing text such as "12s". The sign check is needed because strtoull
    // wraps a negative number instead of failing.
    if (errno != 0 || *end != '\0' || text[0] == '-' || value > 0xFFFFFFFFull) {
        return false;
    }
    out = static_cast<uint32_t>(value);
    return true;
}

}  // namespace

UpsServiceConfig::UpsServiceConfig(const std::string& path) : ConfigManager(path) {}

Status UpsServiceConfig::ReadServiceValue(int32_t id, std::string& out) {
    if (OsKind() == 3) {
        if (id != 2) {
            return Status::kReadFailed;  // the configuration file decides
        }
        String port;
        if (FindUpsPort(port) == 1) {
            out = port.Text();
            return Status::kOk;
        }
        // The qualified call bypasses virtual dispatch; a plain GetById would come back into this
        // method and recurse without end.
        return ConfigManager::GetById(id, out);
    }
    const char* name = ServiceValueName(id);
    RegistryKey key(kHkeyLocalMachine, kServiceKey, RegistryKey::Access::kRead);
    if (name == nullptr || !key.IsOpen()) {
        return kNoAnswer;
    }
    // The query is offered one byte less than the array holds, so the zeroed last byte stays a
    // terminator.
    unsigned char data[kMaxValue + 1] = {};
    uint32_t size = kMaxValue;
    uint32_t type = 0;
    if (platform::RegQueryValue(key.handle, name, &type, data, &size) != 0) {
        return kNoAnswer;
    }
    if (type == platform::kRegDword && size == 4) {
        uint32_t number = 0;
        std::memcpy(&number, data, sizeof number);
        out = std::to_string(number);
        return Status::kOk;
    }
    if (type != platform::kRegSz) {
        return kNoAnswer;
    }
    const char* chars = reinterpret_cast<const char*>(data);
    // The length stops at the first NUL or at the stored size, so registry text without a
    // terminator is still bounded.
    std::string text(chars, strnlen(chars, size));
    if (id == 2) {
        // Stored as "COM1:"; a shorter text is no port the service wrote.
        if (text.size() < 5) {
            return kNoAnswer;
        }
        // Drops the colon and what follows: "COM1:" gives "COM1". Without a colon, find returns
        // npos and the whole text stays.
        text = text.substr(0, text.find(':'));
    }
    out = text;
    return Status::kOk;
}

Status UpsServiceConfig::WriteServiceValue(int32_t id, const char* value) {
    const char* name = ServiceValueName(id);
    RegistryKey key(kHkeyLocalMachine, kServiceKey, RegistryKey::Access::kAllAccess);
    if (name == nullptr || value == nullptr || !key.IsOpen()) {
        return kNoAnswer;
    }
    uint32_t type = 0;
    uint32_t size = 0;
    // A null buffer asks only whether the value exists and its type, which then picks the format
    // written below.
    if (platform::RegQueryValue(key.handle, name, &type, nullptr, &size) != 0) {
        return kNoAnswer;  // never made here: the service owns its key
    }
    int32_t result = 0;
    if (type == platform::kRegDword) {
        uint32_t number = 0;
        if (!ParseDword(value, number)) {
            return Status::kValueRefused;
        }
        result =
            platform::RegSetValue(key.handle, name, platform::kRegDword, &number, sizeof number);
    } else {
        std::string text = value;
        if (id == 2) {
            text += ":";
        }
        // The size counts the terminating NUL: "COM1" becomes "COM1:" and is stored as 6 bytes.
        result = platform::RegSetValue(key.handle, name, platform::kRegSz, text.c_str(),
                                       static_cast<uint32_t>(text.size() + 1));
    }
    return result == 0 ? Status::kOk : kNoAnswer;
}

Status UpsServiceConfig::GetById(int32_t id, std::string& out) {
    if (ServiceValueName(id) != nullptr) {
        // A local takes the read, so a failed one leaves the caller's text untouched before the
        // fallback.
        std::string value;
        if (ReadServiceValue(id, value) == Status::kOk) {
            out = value;
            return Status::kOk;
        }
    }
    return ConfigManager::GetById(id, out);
}

Status UpsServiceConfig::SetById(int32_t id, const char* value) {
    if (ServiceValueName(id) != nullptr) {
        Status result = WriteServiceValue(id, value);
        if (result == Status::kOk || result == Status::kValueRefused) {
            return result;  // a refused number goes nowhere else either
        }
    }
    return ConfigManager::SetById(id, value);
}

}  // namespace kestrel
