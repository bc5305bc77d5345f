#pragma once

// A file-backed registry in the shape of the Windows one.
//
// One text file (setting Registry, default Root/registry.reg) holds every key:
//
//   [HKEY_LOCAL_MACHINE\SOFTWARE\NRV\UPS Server\CurrentVersion]
//   "ImagePath"=sz:"C:\\UPS\\SERVER.EXE"
//   "MessageInterval"=dword:0000001e
//   "Save"=multi:"&Save","Save &As"
//   "Blob"=hex:01,02,ff
//   @=sz:"the key's default value"
//
// Strings are quoted with \\, \", \r, \n, \t and \xHH escapes; `expand` is sz's twin, any other
// type or a value that is not well formed for its type is written hex(N). Key and value names
// compare without regard to case; a key exists when it has a section or any descendant has
// one. Reads see the file as it is on disk (it is read again when it changed); writes re-read
// it under a lock, change it and replace it atomically, so concurrent writers in several
// processes lose nothing. A rewrite keeps every line it does not understand where it stood
// (comments, sections of unknown roots, lines that are not values). A missing file is an empty
// registry; a file that cannot be read gives readers and writers 5 (30 for a failing device)
// and is never written. The file names the programs that get started: it is created 0644
// and never made writable for others.
//
// The calls answer the Windows error numbers their callers compare against.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/config/system_errors.h"

namespace kestrel::platform {

using RegHandle = uintptr_t;  // 0: no key

inline constexpr RegHandle kHkeyClassesRoot = 0x80000000u;
inline constexpr RegHandle kHkeyCurrentUser = 0x80000001u;
inline constexpr RegHandle kHkeyLocalMachine = 0x80000002u;
inline constexpr RegHandle kHkeyUsers = 0x80000003u;
inline constexpr RegHandle kHkeyPerformanceData = 0x80000004u;
inline constexpr RegHandle kHkeyCurrentConfig = 0x80000005u;
inline constexpr RegHandle kHkeyDynData = 0x80000006u;

// Value types.
inline constexpr uint32_t kRegNone = 0;
inline constexpr uint32_t kRegSz = 1;
inline constexpr uint32_t kRegExpandSz = 2;
inline constexpr uint32_t kRegBinary = 3;
inline constexpr uint32_t kRegDword = 4;
inline constexpr uint32_t kRegMultiSz = 7;

enum class RegAccess { kRead, kWrite };

// The path of the registry file in use.
std::string RegistryFile();
// The machine-wide registry file (setting SystemRegistry, default registry.reg in the
// configuration directory of the install these programs run from, see
// SystemConfigDirectoryOf): its HKEY_LOCAL_MACHINE keys are read below the user's own file,
// value by value, and never written; a value written goes to the user's file and hides the
// machine-wide one.
std::string SystemRegistryFile();

// The configuration directory of the install that holds the program or library at
// `modulePath`, as the install lays it out: /etc/kestrel for the prefix /usr, PREFIX/etc/kestrel
// for a module in PREFIX/bin, PREFIX/lib or PREFIX/lib/<multiarch>; /etc/kestrel for a module
// outside such a layout (a build tree).
std::string SystemConfigDirectoryOf(const std::string& modulePath);

// Opens an existing key below `parent` (an empty subkey opens `parent` again). Write access
// needs a registry file this process may write: 5 otherwise. 2 when the key does not exist.
[[nodiscard]] int32_t RegOpenKey(RegHandle parent, std::string_view subkey, RegAccess access,
                                 RegHandle* key);
// Opens `subkey` for writing, creating it and its parents when missing.
[[nodiscard]] int32_t RegCreateKey(RegHandle parent, std::string_view subkey, RegHandle* key);
// Closes an opened key; the predefined roots need no closing (0).
[[nodiscard]] int32_t RegCloseKey(RegHandle key);

// Counts and longest lengths (names without the terminating zero, data in bytes); any pointer
// may be null.
[[nodiscard]] int32_t RegQueryInfoKey(RegHandle key, uint32_t* subkeys, uint32_t* maxSubkeyLength,
                                      uint32_t* values, uint32_t* maxValueNameLength,
                                      uint32_t* maxValueLength);

// The name of the subkey at `index`. `*size` is the buffer's size in characters with room for
// the zero; it becomes the name's length. 234 when the buffer is too small, 259 past the last.
[[nodiscard]] int32_t RegEnumKey(RegHandle key, uint32_t index, char* name, uint32_t* size);

// The value at `index`: as RegEnumKey for the name, as RegQueryValue for the data (both
// `data` and `dataSize` may be null).
[[nodiscard]] int32_t RegEnumValue(RegHandle key, uint32_t index, char* name, uint32_t* nameSize,
                                   uint32_t* type, void* data, uint32_t* dataSize);

// A value's type and data; a null or empty name is the key's default value. With `data` null
// only the size is given; with a buffer too small, 234 and `*size` the size needed. Strings
// come with their terminating zero, as they were stored.
[[nodiscard]] int32_t RegQueryValue(RegHandle key, const char* name, uint32_t* type, void* data,
                                    uint32_t* size);

// Stores a value (5 on a key opened for reading). 87 for a name with CR or LF.
[[nodiscard]] int32_t RegSetValue(RegHandle key, const char* name, uint32_t type, const void* data,
                                  uint32_t size);
[[nodiscard]] int32_t RegDeleteValue(RegHandle key, const char* name);
// Deletes a key that has no subkeys (5 when it has some).
[[nodiscard]] int32_t RegDeleteKey(RegHandle parent, std::string_view subkey);

// Stores a value in the registry file `file` rather than the one in use, creating the key and
// its parents: for an installer that prepares another installation's registry. As
// RegCreateKey and RegSetValue answer.
[[nodiscard]] int32_t RegSetValueInFile(const std::string& file, RegHandle root,
                                        std::string_view subkey, const char* name, uint32_t type,
                                        const void* data, uint32_t size);

// Remote registries, hives and key security do not exist here.
[[nodiscard]] int32_t RegConnectRegistry(const char* machine, RegHandle root, RegHandle* key);
[[nodiscard]] int32_t RegLoadKey(RegHandle root, const char* subkey, const char* file);
[[nodiscard]] int32_t RegUnLoadKey(RegHandle root, const char* subkey);
[[nodiscard]] int32_t RegSaveKey(RegHandle key, const char* file);
[[nodiscard]] int32_t RegRestoreKey(RegHandle key, const char* file);
[[nodiscard]] int32_t RegGetKeySecurity(RegHandle key);
[[nodiscard]] int32_t RegSetKeySecurity(RegHandle key);

}  // namespace kestrel::platform
