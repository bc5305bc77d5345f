#pragma once

// Small helpers over BSD sockets shared by the simulated server's front ends.

#include <netinet/in.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrel::sim {

// A socket bound to address:port (port 0: any free port), with SO_REUSEADDR; -1 on failure
// with the reason in `error`. Stream sockets also listen.
int BindSocket(int type, const std::string& address, uint16_t port, std::string* error);
// A stream socket bound to address:port that does not listen: a connection there is refused,
// and no other socket can take the port meanwhile; a listener may bind it beside this one.
int HoldPort(const std::string& address, uint16_t port);
uint16_t LocalPort(int fd);
// Sends the whole text in one send call; false when the peer is gone or the send fails.
bool SendOnce(int fd, const std::string& text);
void CloseFd(int& fd);

// The entries of `pending` due by `now` (their `due` in ms), taken out in the order they fall
// due; entries due together keep the order they were queued in.
template <typename Entry>
std::vector<Entry> TakeDue(std::vector<Entry>& pending, int64_t now) {
    std::vector<Entry> due;
    std::vector<Entry> later;
    for (Entry& entry : pending) {
        (entry.due <= now ? due : later).push_back(std::move(entry));
    }
    pending = std::move(later);
    std::stable_sort(due.begin(), due.end(),
                     [](const Entry& a, const Entry& b) { return a.due < b.due; });
    return due;
}

}  // namespace kestrel::sim
