/*
 * Two blocking IPv4 look-ups through the system resolver, one from address to name and one from
 * name to address. Neither keeps state, and each turns a failure into nullopt, so a caller cannot
 * tell a malformed argument from an unknown name.
 */
#include "platform/config/system_info.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace kestrel::platform {

std::optional<std::string> LookUpHostName(const std::string& dottedAddress) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    if (inet_pton(AF_INET, dottedAddress.c_str(), &address.sin_addr) != 1) {
        return std::nullopt;
    }
    char host[NI_MAXHOST] = {};
    // NI_NAMEREQD makes an address without a name fail; otherwise its digits would come back as
    // the name.
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), sizeof address, host, sizeof host,
                    nullptr, 0, NI_NAMEREQD) != 0) {
        return std::nullopt;
    }
    return std::string(host);
}

std::optional<std::string> LookUpAddress(const std::string& hostName) {
    if (hostName.empty()) {
        return std::nullopt;
    }
    addrinfo hints{};
    // Asking for IPv4 alone is what makes the sockaddr_in cast below valid.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(hostName.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        return std::nullopt;
    }
    char text[INET_ADDRSTRLEN] = {};
    const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    std::optional<std::string> result;
    if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr) {
        result = text;
    }
    freeaddrinfo(found);
    return result;
}

}  // namespace kestrel::platform
