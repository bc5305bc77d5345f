#pragma once

// Platform settings: the small private world each Kestrel process runs in.
//
// One INI-like file of "Key=Value" lines, named by KESTREL_PLATFORM (default
// $XDG_CONFIG_HOME/kestrel/platform.ini); every key can be overridden by an environment
// variable KESTREL_<KEY> (the key in upper case), which is how tests and their child processes
// get a world of their own. Section headers and ";" or "#" comment lines are ignored.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Makes `path` a directory of this user alone (mode 0700; an existing one is tightened): false
// when it is not this user's directory or cannot be tightened.
bool MakePrivateDirectory(const std::string& path);

// Why `path` (a file or a directory) may not be trusted: empty when it is missing, or this
// user's or root's and nobody else may write it; else the reason, "it belongs to user 1001" or
// "other users may write it (mode 0666)". The platform settings file is not read then.
std::string UntrustedReason(const std::string& path);

// The permission bits of `path` when its group or other users may read or write it; nothing
// when they may not or when it does not exist. Looked at, never changed: what something else
// made is not ours to tighten.
std::optional<uint32_t> OpenToOthers(const std::string& path);

// Forget the cached file so the next read sees a changed file or a changed KESTREL_PLATFORM.
void ReloadSettings();

// The keys of this world, each with its default.

// ComputerName: the name this computer answers to. Default: the host name up to its first ".",
// in upper case, at most 15 characters. A set value is taken as it stands.
std::string ComputerName();
// Domain (the workgroup that mailslot messages may address); default "WORKGROUP".
std::string Domain();
// OsKind: 1 Win32s, 2 NT (the default), 3 Windows 95/98. Anything else reads as 2.
int32_t OsKind();
// The limited broadcast address, BroadcastTargets' default.
inline constexpr const char* kLimitedBroadcast = "255.255.255.255";
// BroadcastTargets: where a limited broadcast goes, addresses separated by "," or blanks;
// default kLimitedBroadcast.
std::vector<std::string> BroadcastTargets();
// IpxEmulation: whether IPX and SPX are emulated (and reported as installed); default off.
bool IpxEmulation();
// IpxNetwork: the IPX network number, hexadecimal; default 00000001.
uint32_t IpxNetwork();
// MailslotPort: the UDP port that carries mailslot messages; default 21137.
uint16_t MailslotPort();
// NetworkPresent: whether the system reports a network; default on.
bool NetworkPresent();
// NetworkProviders (network_gate.h): the network providers the system reports, "type" or
// "type:status" entries ("none": no provider); default "2:0", one LAN Manager provider that
// runs.
// WindowsDirectory (network_gate.h): where a bare profile file name is looked for; default the
// mapping of C:\WINDOWS.
// BootFile (console/boot_file.h): the boot file whose serial-mouse switch follows the UPS port;
// default the mapping of C:\BOOT.INI.
// LanEmulation: whether the workstation service runs; default on.
bool LanEmulation();
// PinThreads: bind threads to the first processor; default on.
bool PinThreads();
// CodePage: the ANSI code page; default 1252.
int32_t CodePage();
// Regional settings: ShortDate "M/d/yy", DateSep "/", TimeSep ":".
std::string ShortDate();
std::string DateSep();
std::string TimeSep();

}  // namespace kestrel::platform
