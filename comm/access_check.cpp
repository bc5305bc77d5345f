#include "comm/access_check.h"

#include <strings.h>

#include <cstdio>
#include <string>

#include "foundation/config_manager.h"
#include "foundation/config_schema.h"
#include "foundation/error_logger.h"
#include "foundation/ini_file.h"
#include "foundation/registry_key.h"
#include "foundation/status.h"
#include "foundation/system_query.h"
#include "platform/config/network_gate.h"
#include "platform/config/path.h"
#include "platform/config/settings.h"
#include "platform/files/file_replace.h"

namespace kestrel {

namespace {

// GetComputerNameA gives at most 15 characters.
constexpr std::size_t kMaxComputerName = 15;

constexpr const char* kAutodialKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr const char* kNetworkKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Network";

// The provider types in the order they are asked.
constexpr int32_t kProviderTypes[] = {3, 2, 1, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 19};
constexpr int32_t kProviderRunning = 0;
constexpr int32_t kProviderBusy = 170;

bool IsOwnComputerName(const char* name) {
    std::string own = platform::ComputerName().substr(0, kMaxComputerName);
    return !own.empty() && strcasecmp(own.c_str(), name) == 0;
}

// A name from outside becomes a path component only when it is a plain host name; a leading
// dot would name the share root itself or a hidden entry.
bool UsableInPath(const char* name) {
    return platform::IsValidHostName(name) && name[0] != '.';
}

// A registry value compared as a text (up to its first zero byte); a key or value that cannot
// be read, or empty data, is no match.
bool RegistryTextIs(const RegistryHandle& root, const char* subkey, const char* name,
                    const char* wanted) {
    // Read access is enough to compare, and an ordinary user is refused more.
    RegistryKey key(root, subkey);
    if (!key.IsOpen()) {
        return false;
    }
    uint32_t type = 0;
    String data;
    if (key.QueryValue(name, type, data) != platform::kErrorSuccess || data.IsEmpty()) {
        return false;
    }
    return strcasecmp(data.Text(), wanted) == 0;
}

bool NetworkKeyOn() {
    std::string directory = ServerDirectory();
    if (directory.empty()) {
        directory = platform::WindowsDirectory();
    }
    // "kestrel.ini" and KESTREL.INI are one file: the lookup ignores case.
    IniFile file(platform::NativePath(platform::JoinPath(directory, "kestrel.ini")));
    std::string value;
    // A missing file or key reads as the default, "1".
    return file.ReadKey("Communication", "Network", value) != Status::kOk || value == "1";
}

bool ProviderReady() {
    std::vector<platform::NetworkProvider> providers = platform::NetworkProviders();
    for (int32_t type : kProviderTypes) {
        for (const platform::NetworkProvider& provider : providers) {
            if (provider.type == type && provider.status &&
                (*provider.status == kProviderRunning || *provider.status == kProviderBusy)) {
                return true;
            }
        }
    }
    return false;
}

class ConfiguredGate : public LookupGate {
  public:
    std::string TcpIpSetting() const override {
        std::string value = "Yes";
        if (ConfigManager* config = ConfigManager::Instance()) {
            // A missing key gives the schema default.
            (void)config->GetById(config_id::kTcpIp, value);
        }
        return value;
    }
    bool LookupsMayUseNetwork() const override { return kestrel::NetworkUsable() == 1; }
};

const ConfiguredGate kConfiguredGate;

}  // namespace

int32_t SharedAccessGranted(const char* name) {
    if (name == nullptr || !UsableInPath(name)) {
        return 0;
    }
    std::string share = std::string("\\\\") + name + "\\KESTREL\\KESTREL.INI";
    std::string path = platform::NativePath(share);
    if (!path.empty()) {
        // "a+" as the share test has always been: it creates a missing file. Never through a
        // link or into a FIFO planted there: as root that appends to whatever file it names.
        if (std::FILE* file = platform::OpenPlainStream(path, "a+")) {
            std::fclose(file);
            return 1;
        }
        if (platform::IsRefusedFile(errno)) {
            ReportError("The shared configuration file " + path + " of " + name +
                            " is not used: " + platform::FileErrorText(errno) + ".",
                        __FILE__, __LINE__);
        }
    }
    // No network at all: nothing could be checked.
    return platform::NetworkPresent() ? 0 : 1;
}

int32_t HostAccessGranted(const char* name) {
    if (name == nullptr) {
        return 0;
    }
    if (IsOwnComputerName(name)) {
        return 1;
    }
    return SharedAccessGranted(name);
}

int32_t NetworkUsable() {
    if (OsKind() == 2) {
        return 1;
    }
    if (!NetworkKeyOn()) {
        return 0;
    }
    if (RegistryTextIs(kHkeyCurrentUser, kAutodialKey, "EnableAutodial", "\x01")) {
        return 0;
    }
    if (!RegistryTextIs(kHkeyLocalMachine, kNetworkKey, "Installed", "1")) {
        return 0;
    }
    return ProviderReady() ? 1 : 0;
}

void InstallLookupGate() {
    SetLookupGate(&kConfiguredGate);
}

void RemoveLookupGate() {
    SetLookupGate(nullptr);
}

}  // namespace kestrel
