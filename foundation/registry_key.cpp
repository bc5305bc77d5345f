#include "foundation/registry_key.h"

#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "platform/config/path.h"

namespace kestrel {

namespace {

// Registry answers that mean a value changed size between the size query and the read.
constexpr int kReadAttempts = 4;

}  // namespace

int32_t RegistryHandle::EnumSubkey(uint32_t index, String& out) const {
    int32_t result = platform::kErrorMoreData;
    for (int attempt = 0; attempt < kReadAttempts && result == platform::kErrorMoreData;
         ++attempt) {
        uint32_t longest = 0;
        result = platform::RegQueryInfoKey(handle, nullptr, &longest, nullptr, nullptr, nullptr);
        if (result != platform::kErrorSuccess) {
            return result;
        }
        std::vector<char> name(longest + 1);
        uint32_t size = longest + 1;
        result = platform::RegEnumKey(handle, index, name.data(), &size);
        if (result == platform::kErrorSuccess) {
            out = String(std::string_view(name.data(), size));
        }
    }
    return result;
}

int32_t RegistryHandle::QueryValue(const char* name, uint32_t& type, String& out) const {
    int32_t result = platform::kErrorMoreData;
    // Another process may change the value between the size query and the read.
    for (int attempt = 0; attempt < kReadAttempts && result == platform::kErrorMoreData;
         ++attempt) {
        uint32_t size = 0;
        result = platform::RegQueryValue(handle, name, &type, nullptr, &size);
        if (result != platform::kErrorSuccess) {
            return result;
        }
        std::vector<char> data(size + 1, '\0');
        result = platform::RegQueryValue(handle, name, &type, data.data(), &size);
        if (result != platform::kErrorSuccess) {
            continue;
        }
        if (type == platform::kRegSz || type == platform::kRegExpandSz) {
            out = String(data.data());  // up to the terminating zero
        } else {
            out = String(std::string_view(data.data(), size));
        }
    }
    return result;
}

RegistryKey::RegistryKey(const RegistryHandle& parent, const char* subkey, Access access) {
    openResult_ = platform::RegOpenKey(
        parent.handle, subkey != nullptr ? subkey : "",
        access == Access::kRead ? platform::RegAccess::kRead : platform::RegAccess::kWrite,
        &handle);
    if (openResult_ != platform::kErrorSuccess) {
        handle = 0;
    }
}

RegistryKey::~RegistryKey() {
    if (IsOpen()) {
        // Nothing to do about a close that fails in a destructor.
        (void)platform::RegCloseKey(handle);
    }
}

std::string ServerDirectoryOf(const std::string& imagePath) {
    std::string path = imagePath;
    std::size_t first = path.find_first_not_of(" \t");
    path = first == std::string::npos ? "" : path.substr(first);
    if (!path.empty() && path.front() == '"') {
        std::size_t close = path.find('"', 1);
        path = path.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    }
    std::size_t slash = path.find_last_of("\\/");
    if (slash == std::string::npos) {
        // Only a drive may remain: "C:SERVER.EXE" lies in "C:".
        return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : std::string();
    }
    // The root of a Linux path stays: an empty directory would make every path relative.
    if (slash == 0 && path[0] == '/') {
        return "/";
    }
    return path.substr(0, slash);
}

bool HoldsServerInstallation(const std::string& directory) {
    struct stat info {};
    return !directory.empty() &&
           stat(platform::NativePath(platform::JoinPath(directory, "KESTREL.INI")).c_str(),
                &info) == 0 &&
           S_ISREG(info.st_mode);
}

std::string ImagePathDirectory(const char* keyPath) {
    RegistryKey key(kHkeyLocalMachine, keyPath);
    uint32_t type = 0;
    String imagePath;
    if (!key.IsOpen() || key.QueryValue("ImagePath", type, imagePath) != platform::kErrorSuccess) {
        return {};
    }
    return ServerDirectoryOf(imagePath.Text());
}

void QueryServerDirectory(std::string& out) {
    out.clear();
    for (const char* keyPath : {kUpsServerKey, kKestrelPlusKey}) {
        RegistryKey key(kHkeyLocalMachine, keyPath);
        if (!key.IsOpen()) {
            continue;
        }
        uint32_t type = 0;
        String imagePath;
        if (key.QueryValue("ImagePath", type, imagePath) == platform::kErrorSuccess) {
            out = ServerDirectoryOf(imagePath.Text());
        }
        // The console's key names where the console lies: a server directory only where a
        // server was installed with it. The package's programs lie in /usr/bin, where nothing
        // of a user's may be looked for or written.
        if (keyPath == kKestrelPlusKey && !HoldsServerInstallation(out)) {
            out.clear();
        }
        return;  // the first key that opens decides
    }
}

std::string ServerDirectory() {
    std::string directory;
    QueryServerDirectory(directory);
    return directory;
}

int32_t FindUpsPort(String& out) {
    static constexpr const char* kEnum = "Config Manager\\Enum";
    // A hardware id is a registry path; anything longer is not one of ours.
    static constexpr std::size_t kMaxDevicePart = 255;
    RegistryKey devices(kHkeyDynData, kEnum);
    if (!devices.IsOpen()) {
        return 0;
    }
    String subkey;
    for (uint32_t index = 0; devices.EnumSubkey(index, subkey) == platform::kErrorSuccess;
         ++index) {
        RegistryKey device(kHkeyDynData, (std::string(kEnum) + "\\" + subkey.Text()).c_str());
        uint32_t type = 0;
        String hardwareKey;
        if (!device.IsOpen() ||
            device.QueryValue("HardWareKey", type, hardwareKey) != platform::kErrorSuccess ||
            std::strstr(hardwareKey.Text(), "NRV") == nullptr) {
            continue;
        }
        // The third part: after the second "\", up to white space.
        std::string text = hardwareKey.Text();
        std::size_t first = text.find('\\');
        std::size_t second = first == std::string::npos ? first : text.find('\\', first + 1);
        if (second == std::string::npos || first == 0 || second == first + 1) {
            return 0;  // the scan would not have matched
        }
        std::string part = text.substr(second + 1);
        part = part.substr(0, part.find_first_of(" \t\r\n\v\f"));
        if (part.empty() || part.size() > kMaxDevicePart) {
            return 0;
        }
        for (char& c : part) {
            if (c == '&') {
                c = '\\';
            }
        }
        RegistryKey port(kHkeyLocalMachine, ("Enum\\" + part).c_str());
        String portName;
        if (port.IsOpen() && port.QueryValue("PortName", type, portName) == 0) {
            out = portName;
            return 1;
        }
        return 0;  // the search ends at the first of the maker's devices
    }
    return 0;
}

}  // namespace kestrel
