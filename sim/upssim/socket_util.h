#pragma once

// Small helpers over BSD sockets shared by the simulated server's front ends.

#include <netinet/in.h>

#include <cstdint>
#include <string>

namespace kestrel::sim {

// A socket bound to address:port (port 0: any free port), with SO_REUSEADDR; -1 on failure
// with the reason in `error`. Stream sockets also listen.
int BindSocket(int type, const std::string& address, uint16_t port, std::string* error);
uint16_t LocalPort(int fd);
// Sends the whole text in one send call; false when the peer is gone or the send fails.
bool SendOnce(int fd, const std::string& text);
void CloseFd(int& fd);

}  // namespace kestrel::sim
