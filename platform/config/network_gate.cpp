/*
 * Answers questions about the machine from two sources: the interface list of the system for local
 * addresses, and settings for the network providers and the Windows directory. Nothing is cached
 * here, so each call looks again.
 */
#include "platform/config/network_gate.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "platform/config/path.h"
#include "platform/config/settings.h"

namespace kestrel::platform {

namespace {

std::optional<int32_t> ParseNumber(std::string_view text) {
    // Nine digits at most: 999999999 fits int32_t, so the loop below cannot overflow, while ten
    // digits could pass 2147483647.
    if (text.empty() || text.size() > 9) {
        return std::nullopt;
    }
    int32_t value = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

bool IsLocalIpv4Address(std::string_view dotted) {
    in_addr wanted{};
    std::string text(dotted);
    if (inet_pton(AF_INET, text.c_str(), &wanted) != 1) {
        return false;
    }
    if ((ntohl(wanted.s_addr) >> 24) == 127) {
        return true;
    }
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return false;
    }
    bool found = false;
    for (ifaddrs* entry = list; entry != nullptr && !found; entry = entry->ifa_next) {
        // getifaddrs may list an interface without an address, so the pointer is tested before the
        // family.
        if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET) {
            const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
            found = address->sin_addr.s_addr == wanted.s_addr;
        }
    }
    freeifaddrs(list);
    return found;
}

std::vector<NetworkProvider> NetworkProviders() {
    std::string table = Setting("NetworkProviders", "2:0");
    std::vector<NetworkProvider> providers;
    std::size_t start = 0;
    while (start < table.size()) {
        std::size_t end = table.find_first_of(", \t", start);
        if (end == std::string::npos) {
            end = table.size();
        }
        std::string_view entry(table.data() + start, end - start);
        start = end + 1;
        if (entry.empty()) {
            continue;
        }
        std::size_t colon = entry.find(':');
        // Without a colon, substr(0, npos) takes the whole entry. "none" is not a number and is
        // skipped, which leaves the list empty.
        std::optional<int32_t> type = ParseNumber(entry.substr(0, colon));
        if (!type) {
            continue;
        }
        NetworkProvider provider;
        provider.type = *type;
        if (colon != std::string_view::npos) {
            // "2" is kept with no status, but "2:" has an empty status, which does not parse, so
            // the whole entry is dropped.
            provider.status = ParseNumber(entry.substr(colon + 1));
            if (!provider.status) {
                continue;
            }
        }
        providers.push_back(provider);
    }
    return providers;
}

std::string WindowsDirectory() {
    std::string directory = Setting("WindowsDirectory");
    return directory.empty() ? NativePath("C:\\WINDOWS") : directory;
}

}  // namespace kestrel::platform
