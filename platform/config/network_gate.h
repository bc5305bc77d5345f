#pragma once

// What the network gates ask of the system: this machine's own addresses, the network
// providers and the Windows directory (settings documented in settings.h).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::platform {

// True for a dotted IPv4 address of this machine: loopback (127.0.0.0/8) or an address of one
// of its interfaces.
bool IsLocalIpv4Address(std::string_view dotted);

// One network provider as the system reports it: its Windows network type (2 LAN Manager,
// 3 NetWare, ...) and, when its network information can be read, the status that gives.
struct NetworkProvider {
    int32_t type = 0;
    std::optional<int32_t> status;
};

// NetworkProviders: entries "type" or "type:status" separated by "," or blanks; default "2:0"
// (one LAN Manager provider, running); "none" gives no provider. Malformed entries are skipped.
std::vector<NetworkProvider> NetworkProviders();

// WindowsDirectory: where the profile functions look for a bare file name; default the
// mapping of C:\WINDOWS.
std::string WindowsDirectory();

}  // namespace kestrel::platform
