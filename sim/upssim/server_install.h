#pragma once

// What an installed UPS server leaves behind, and the named objects it holds while it runs.

#include <cstdint>
#include <memory>
#include <string>

namespace kestrel::sim {

inline constexpr const char* kServerKey = "SOFTWARE\\NRV\\UPS Server\\CurrentVersion";
inline constexpr const char* kServiceKey = "SYSTEM\\CurrentControlSet\\Services\\UPS";
inline constexpr const char* kInstanceMutex = "NRVUPSInstance";
inline constexpr const char* kStopEvent =
    "STOP_UPS_89C39000_4662_11d2_9855_444553540000_EVENT_NAME";

// The server directory below an installation root.
std::string ServerDirectory(const std::string& root);

// Writes the server directory (a copy of `program` as its server program, KESTREL.INI) and the
// registry values that name them. 0, or 7/46 with `error` set.
int32_t InstallServer(const std::string& root, const std::string& program, std::string* error);

// The instance mutex and the stop event of a running server.
class ServerPresence {
  public:
    virtual ~ServerPresence() = default;
    // Takes the instance mutex and creates the stop event. 0 or a status code.
    virtual int32_t Acquire() = 0;
    // Waits up to `ms` for the stop event; true when it was set.
    virtual bool WaitForStopEvent(int32_t ms) = 0;
};

std::unique_ptr<ServerPresence> MakeServerPresence();

}  // namespace kestrel::sim
