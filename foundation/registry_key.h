#pragma once

// Registry keys of the foundation, and the questions answered from the registry: where the UPS
// server is installed and (on Windows 95) the port of the maker's Plug and Play UPS.

#include <cstdint>
#include <string>

#include "foundation/string.h"
#include "platform/config/registry.h"

namespace kestrel {

// One registry key handle; the predefined roots are constants of this type.
struct RegistryHandle {
    platform::RegHandle handle = 0;

    // The name of the subkey at `index`: 0, or the registry's code (259 past the last).
    [[nodiscard]] int32_t EnumSubkey(uint32_t index, String& out) const;
    // A value's type and content; strings without their terminating zero, other types as
    // their bytes. 0 or the registry's code (2 for a missing value).
    [[nodiscard]] int32_t QueryValue(const char* name, uint32_t& type, String& out) const;
};

inline constexpr RegistryHandle kHkeyClassesRoot{platform::kHkeyClassesRoot};
inline constexpr RegistryHandle kHkeyCurrentUser{platform::kHkeyCurrentUser};
inline constexpr RegistryHandle kHkeyLocalMachine{platform::kHkeyLocalMachine};
inline constexpr RegistryHandle kHkeyUsers{platform::kHkeyUsers};
inline constexpr RegistryHandle kHkeyPerformanceData{platform::kHkeyPerformanceData};
inline constexpr RegistryHandle kHkeyCurrentConfig{platform::kHkeyCurrentConfig};
inline constexpr RegistryHandle kHkeyDynData{platform::kHkeyDynData};

// A key opened below a parent for the life of the object; its handle is 0 when the key cannot
// be opened. Keys that are only read are opened for reading: write access would be refused
// to an ordinary user, who must still be able to find the server.
class RegistryKey : public RegistryHandle {
  public:
    enum class Access { kRead, kAllAccess };

    RegistryKey(const RegistryHandle& parent, const char* subkey, Access access = Access::kRead);
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    virtual ~RegistryKey();

    bool IsOpen() const { return handle != 0; }
    // The registry's answer to the open (0, 2 missing, 5 denied).
    int32_t OpenResult() const { return openResult_; }

  private:
    int32_t openResult_ = 0;
};

// The server registry keys below HKEY_LOCAL_MACHINE, in the order they are asked.
inline constexpr const char* kUpsServerKey = "SOFTWARE\\NRV\\UPS Server\\CurrentVersion";
inline constexpr const char* kKestrelPlusKey = "SOFTWARE\\NRV\\Kestrel plus\\CurrentVersion";

// The directory of the program that ImagePath names under the UPS Server key, else under the
// Kestrel plus key when that directory holds a server installation (its KESTREL.INI), without
// a trailing separator; empty when neither key or value is there, or the console's directory
// holds no installation. A quoted ImagePath (a path with blanks, perhaps followed by
// arguments) is unquoted first.
void QueryServerDirectory(std::string& out);
// QueryServerDirectory, asked again on every call.
std::string ServerDirectory();

// The directory part of a program path as QueryServerDirectory takes it.
std::string ServerDirectoryOf(const std::string& imagePath);
// The directory part of the ImagePath under `keyPath`; empty when there is none.
std::string ImagePathDirectory(const char* keyPath);
// Whether `directory` holds a server installation: a KESTREL.INI.
bool HoldsServerInstallation(const std::string& directory);

// Windows 95: the serial port of the maker's Plug and Play UPS, found through the hardware
// keys below HKEY_DYN_DATA\Config Manager\Enum. 1 and the port in `out` when found, else 0.
[[nodiscard]] int32_t FindUpsPort(String& out);

}  // namespace kestrel
