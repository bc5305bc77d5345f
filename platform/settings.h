#pragma once

// Platform settings: the small private world each Kestrel process runs in.
//
// One INI-like file of "Key=Value" lines, named by KESTREL_PLATFORM (default
// $XDG_CONFIG_HOME/kestrel/platform.ini); every key can be overridden by an environment
// variable KESTREL_<KEY> (the key in upper case), which is how tests and their child processes
// get a world of their own. Section headers and ";" or "#" comment lines are ignored.

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrel::platform {

// The value of a key: environment first, then the file, then `fallback`.
// Keys compare without regard to case.
std::string Setting(std::string_view key, std::string_view fallback = {});

// A key read as a decimal number; `fallback` when absent or not a number.
int32_t SettingInt(std::string_view key, int32_t fallback);

// A key read as a switch: 1/yes/on/true and 0/no/off/false in any case; `fallback` otherwise.
bool SettingBool(std::string_view key, bool fallback);

// The path of the settings file in use.
std::string SettingsFile();

// The directory below which everything of this world lives (key Root; default
// $XDG_STATE_HOME/kestrel, else ~/.local/state/kestrel). Created with mode 0700 when missing.
std::string RootDirectory();

// Forget the cached file so the next read sees a changed file or a changed KESTREL_PLATFORM.
void ReloadSettings();

}  // namespace kestrel::platform
