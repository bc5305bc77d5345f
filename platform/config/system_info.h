#pragma once

// Name service look-ups (thread-safe: getaddrinfo and getnameinfo). The computer's name, the
// OS kind and the regional settings come from the platform settings (settings.h).

#include <optional>
#include <string>

namespace kestrel::platform {

// The host name the name service gives for a dotted IPv4 address; nothing when the address
// is not one or has no name.
std::optional<std::string> LookUpHostName(const std::string& dottedAddress);

// The first IPv4 address of a host, as four decimal numbers joined by "."; nothing when the
// name does not resolve.
std::optional<std::string> LookUpAddress(const std::string& hostName);

}  // namespace kestrel::platform
