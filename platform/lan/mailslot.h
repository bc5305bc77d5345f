#pragma once

// Mailslots, without a daemon: every message is a UDP datagram to each of the BroadcastTargets
// on MailslotPort, with a small header naming the target (a computer, a domain or "*") and the
// mailslot. Each process that owns a mailslot receives there with SO_REUSEADDR (every such
// socket gets a copy of a broadcast) and keeps what is addressed to it: to its computer, to "*"
// or to its domain, and to its mailslot's name, names compared without regard to case.
// Several simulated computers thus live on one machine, each a process with its own name.
//
// The workstation service, which the LAN Manager network needs, is LanEmulation's.

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/config/system_errors.h"
#include "platform/files/unique_fd.h"

namespace kestrel::platform {

// The longest message a write to a domain ("*" or a domain name) may carry, as on Windows.
inline constexpr std::size_t kDomainMailslotLimit = 424;

// \\TARGET\MAILSLOT\NAME: TARGET "." is this computer (ComputerName); the name is kept as
// written, compared without regard to case. Nothing for any other form or a refused target.
struct MailslotName {
    std::string target;
    std::string name;
};
std::optional<MailslotName> ParseMailslotName(std::string_view path);

// A mailslot this process reads.
class Mailslot {
  public:
    // Makes \\.\MAILSLOT\X, or \\NAME\MAILSLOT\X for a computer NAME simulated by this process,
    // taking messages of at most `maxMessage` bytes (0: any size up to 64 KiB): 0, or
    // kBadPathName or kAlreadyExists (the port cannot be had).
    [[nodiscard]] static int32_t Create(std::string_view path, std::size_t maxMessage,
                                        int32_t readTimeoutMs, std::unique_ptr<Mailslot>& out);

    // Negative: reads wait without limit.
    void SetReadTimeout(int32_t milliseconds) { readTimeoutMs_ = milliseconds; }
    // One message into `buffer`: 0 and its length; kSemTimeout when none came in time;
    // kInsufficientBuffer when it is longer than `capacity`, and then it is dropped, so that
    // one oversized message does not stand before every later one; kOperationAborted once
    // Cancel was called. The read sleeps until a datagram, its time-out or a Cancel.
    [[nodiscard]] int32_t Read(void* buffer, std::size_t capacity, std::size_t& got);
    // Ends a read waiting on another thread, and every later one. Safe from any thread while
    // the mailslot exists.
    void Cancel();

    const std::string& Computer() const { return computer_; }
    const std::string& Name() const { return name_; }

  private:
    Mailslot() = default;
    // Waits up to `waitMs` and takes what the sockets hold, keeping the messages addressed
    // here: false once cancelled. `quiet`, when given, tells whether the wait ended with
    // nothing readable.
    bool Receive(int32_t waitMs, bool* quiet = nullptr);
    bool AddressedHere(std::string_view target, std::string_view name) const;

    std::vector<UniqueFd> sockets_;
    UniqueFd cancel_;              // an event counter, readable once Cancel was called
    std::vector<pollfd> watched_;  // the sockets, then the cancel counter
    std::deque<std::string> queue_;
    std::unique_ptr<char[]> datagram_;  // the receive buffer, made at the first datagram
    std::string computer_;
    std::string domain_;
    std::string name_;
    std::size_t maxMessage_ = 0;
    int32_t readTimeoutMs_ = 0;
};

// Sends one message to \\TARGET\MAILSLOT\NAME ("*" or a domain: every computer of it): 0, or
// kBadPathName, kInvalidParameter (a domain message over kDomainMailslotLimit, or a message
// that does not fit a datagram) or kFileNotFound (no broadcast target took it).
[[nodiscard]] int32_t WriteMailslot(std::string_view path, const void* data, std::size_t length);

// The service's state as an interrogation answers it: 0 and 4 (running) or 1 (stopped), or
// kServiceDoesNotExist. Only the workstation service "LanmanWorkstation" exists here, running
// while LanEmulation is on.
[[nodiscard]] int32_t InterrogateService(std::string_view service, int32_t& state);

// The datagram for a message, and the message of a datagram (nothing when it is not one).
std::string MailslotDatagram(std::string_view target, std::string_view name, std::string_view data);
struct MailslotMessage {
    std::string target;
    std::string name;
    std::string data;
};
std::optional<MailslotMessage> ParseMailslotDatagram(std::string_view datagram);

}  // namespace kestrel::platform
