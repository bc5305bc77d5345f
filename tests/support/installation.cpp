/*
 * Builds a throwaway installation on disk and points the process environment at it for the
 * object's lifetime. The constructor saves the old variables, writes the platform settings,
 * switches the environment, reloads the settings, and only then creates directories and registry
 * values. The destructor puts the variables back and reloads again.
 */
#include "tests/support/installation.h"

#include <sys/stat.h>

#include <cstdlib>
#include <stdexcept>

#include "platform/config/path.h"
#include "platform/config/registry.h"
#include "platform/config/settings.h"
#include "tests/support/test_root.h"

namespace kestrel::testing {

namespace {

void SetString(platform::RegHandle key, const char* name, const std::string& text) {
    // The size passed includes the terminating NUL: "abc" is written as 4 bytes.
    if (platform::RegSetValue(key, name, platform::kRegSz, text.c_str(),
                              static_cast<uint32_t>(text.size() + 1)) != 0) {
        throw std::runtime_error(std::string("cannot write registry value ") + name);
    }
}

}  // namespace

Installation::Installation(const InstallationOptions& options) {
    std::string pattern = TestRoot() + "/install-XXXXXX";
    // mkdtemp replaces the X's in place, so pattern holds the real directory name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create an installation below " + TestRoot());
    }
    root_ = pattern;
    serverDirectory_ = platform::JoinPath(root_, "server");
    serverProgram_ = platform::JoinPath(serverDirectory_, options.serverProgram);
    registryFile_ = platform::JoinPath(root_, "registry.reg");
    std::string settingsFile = platform::JoinPath(root_, "platform.ini");

    // Must run before the setenv calls below, which overwrite these variables. A variable that was
    // not set keeps an empty optional, which the destructor tells apart from one set to an empty
    // text.
    for (Saved& saved : saved_) {
        if (const char* value = std::getenv(saved.name)) {
            saved.value = value;
        }
    }
    WriteFile(settingsFile, "[Platform]\nComputerName=" + options.computerName +
                                "\nOsKind=" + std::to_string(options.osKind) + "\n");
    setenv("KESTREL_ROOT", root_.c_str(), 1);
    setenv("KESTREL_PLATFORM", settingsFile.c_str(), 1);
    setenv("KESTREL_REGISTRY", registryFile_.c_str(), 1);
    // The variables have to be set by now, and the settings file written, for the reload to pick
    // them up.
    platform::ReloadSettings();

    // The server directory has to exist before KESTREL.INI can be written into it.
    mkdir(serverDirectory_.c_str(), 0755);
    mkdir(platform::JoinPath(root_, "objects").c_str(), 0700);
    if (options.kestrelIni) {
        WriteFile(ServerFile("KESTREL.INI"), *options.kestrelIni);
    }
    platform::RegHandle key = 0;
    if (platform::RegCreateKey(platform::kHkeyLocalMachine,
                               "SOFTWARE\\NRV\\UPS Server\\CurrentVersion", &key) != 0) {
        throw std::runtime_error("cannot create the server's registry key");
    }
    SetString(key, "ImagePath", serverProgram_);
    SetString(key, "Pathname", serverDirectory_);
    if (platform::RegCloseKey(key) != 0) {
        throw std::runtime_error("cannot close the service key");
    }
}

// Each object restores what it found, so nested installations must be destroyed in reverse order
// of creation; otherwise the variables end up pointing at the wrong root.
Installation::~Installation() {
    for (const Saved& saved : saved_) {
        if (saved.value) {
            setenv(saved.name, saved.value->c_str(), 1);
        } else {
            unsetenv(saved.name);
        }
    }
    platform::ReloadSettings();
}

std::string Installation::ServerFile(const std::string& name) const {
    return platform::JoinPath(serverDirectory_, name);
}

}  // namespace kestrel::testing
