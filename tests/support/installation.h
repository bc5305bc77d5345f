#pragma once

// An installation of the UPS server for tests: a fresh Root with its platform settings, a
// server directory and a registry file that names the server there.
//
//   testing::Installation install;                // defaults below
//   ConfigManager config(install.ServerFile("KESTREL.INI"));
//
// While the object lives, KESTREL_ROOT, KESTREL_PLATFORM and KESTREL_REGISTRY point at it, so
// the code under test and every child process it starts find this installation; the
// destructor restores the previous environment (the files stay until the test root goes).
//
//   Root/                   new directory below testing::TestRoot()
//     platform.ini          ComputerName, OsKind (environment variables still win)
//     registry.reg          HKLM\SOFTWARE\NRV\UPS Server\CurrentVersion:
//                             ImagePath = <server directory>/<server program>, Pathname = <server
//                             directory>
//     server/               the server directory; KESTREL.INI holds `kestrelIni`
//     objects/              the named kernel objects' directory (0700)

#include <cstdint>
#include <optional>
#include <string>

namespace kestrel::testing {

// KESTREL.INI's [NetWork] section naming the server's command, alert and discovery ports.
inline std::string NetworkPortsSection(int command, int alert, int bindery) {
    return "[NetWork]\nNETTCPSOCKETADDRESSPOLL=" + std::to_string(command) +
           "\nNETTCPSOCKETADDRESSALERT=" + std::to_string(alert) +
           "\nNETTCPSOCKETADDRESSBINDERY=" + std::to_string(bindery) + "\n";
}

struct InstallationOptions {
    std::string computerName = "OSPREY";
    int32_t osKind = 2;
    // The content of KESTREL.INI; no file when absent.
    std::optional<std::string> kestrelIni = std::string();
    // The file name of the server program that ImagePath names (the file is not made).
    std::string serverProgram = "upssim";
};

class Installation {
  public:
    explicit Installation(const InstallationOptions& options = {});
    Installation(const Installation&) = delete;
    Installation& operator=(const Installation&) = delete;
    ~Installation();

    const std::string& Root() const { return root_; }
    const std::string& ServerDirectory() const { return serverDirectory_; }
    // The full path ImagePath holds.
    const std::string& ServerProgram() const { return serverProgram_; }
    // A file in the server directory.
    std::string ServerFile(const std::string& name) const;
    const std::string& RegistryFile() const { return registryFile_; }

  private:
    struct Saved {
        const char* name;
        std::optional<std::string> value;
    };

    std::string root_;
    std::string serverDirectory_;
    std::string serverProgram_;
    std::string registryFile_;
    Saved saved_[3] = {{"KESTREL_ROOT", {}}, {"KESTREL_PLATFORM", {}}, {"KESTREL_REGISTRY", {}}};
};

}  // namespace kestrel::testing
