#pragma once

// The saver's settings, below the UPS server's configuration root in HKEY_LOCAL_MACHINE.

#include <cstdint>
#include <string>
#include <vector>

namespace kestrel {

inline constexpr char kDefaultConfigRoot[] = "SOFTWARE\\NRV\\UPS Server\\CurrentVersion\\";
inline constexpr char kSavingKey[] = "Services\\Application Saving";
inline constexpr char kKnownKey[] = "Services\\Application Saving\\Known";
inline constexpr char kMessagesKey[] = "Services\\Messages";

inline constexpr uint32_t kDocSaveTimeoutDefault = 2000;
inline constexpr uint32_t kChildActivateTimeoutDefault = 500;
inline constexpr int32_t kAppTimeoutDefault = 180000;
inline constexpr int32_t kAppTimeoutLowest = 30000;
inline constexpr int32_t kAppTimeoutHighest = 300000;

// The configuration root, ending in "\": the text value AlternateKey of the default root when
// there is one, else the default root.
std::string GetConfigRootKey();
// The root followed by `relative`, without one trailing "\".
std::string BuildConfigKeyPath(const std::string& relative);

// Reads one value of `type` (1 or 2 text, 7 several texts, 4 number) from `keyPath` (below the
// root when `relative`) in HKEY_LOCAL_MACHINE. 0 on success; 1012 when `access` lacks read
// access or the value cannot be read; the registry's error when the key cannot be opened.
[[nodiscard]] int32_t AccessSetting(bool relative, const std::string& keyPath,
                                    const std::string& valueName, uint32_t type, uint32_t access,
                                    std::string* text, std::vector<std::string>* list,
                                    uint32_t* number);
[[nodiscard]] int32_t ReadStringSetting(const std::string& keyPath, const std::string& valueName,
                                        std::string* text);
[[nodiscard]] int32_t ReadMultiStringSetting(const std::string& keyPath,
                                             const std::string& valueName,
                                             std::vector<std::string>* list);
[[nodiscard]] int32_t ReadDwordSetting(const std::string& keyPath, const std::string& valueName,
                                       uint32_t* number);

// 0 when `value` lies from 30000 to 300000; otherwise shows message 0xC000A352 (value name, key
// path, value, lowest, highest) and answers 1, and the caller keeps its default.
[[nodiscard]] int32_t ValidateAppTimeout(const std::string& keyPath, const std::string& valueName,
                                         uint32_t value);

}  // namespace kestrel
