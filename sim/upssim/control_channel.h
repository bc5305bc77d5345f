#pragma once

// The simulated server's control socket: a Unix stream socket taking one command a line and
// answering each with one line (see UpsSim::Control). Tests and the demo drive the server with
// it while clients talk to the front ends.

#include <string>
#include <thread>

#include "sim/upssim/ups_sim.h"

namespace kestrel::sim {

class ControlChannel {
  public:
    ControlChannel(UpsSim& sim, std::string path);
    ~ControlChannel();
    ControlChannel(const ControlChannel&) = delete;
    ControlChannel& operator=(const ControlChannel&) = delete;

    // Creates the socket (mode 0600) and starts its thread. 0, or 127 with `error` set.
    int32_t Start(std::string* error = nullptr);
    void Stop();
    const std::string& path() const { return path_; }

  private:
    void Loop();

    UpsSim& sim_;
    const std::string path_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::thread thread_;
};

// Sends one control line to the socket at `path` and returns the answer line (without its
// line feed), or "error ..." when the socket cannot be reached.
std::string SendControl(const std::string& path, const std::string& line);

}  // namespace kestrel::sim
