#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "sim/upssim/ups_sim.h"

namespace kestrel::sim {

// The simulator's alerts on their way to a front's thread, and the pipe that wakes the thread
// when one comes, when a control command may have changed the faults, or when the front stops.
class AlertFeed {
  public:
    explicit AlertFeed(UpsSim& sim) : sim_(sim) {}
    ~AlertFeed();
    AlertFeed(const AlertFeed&) = delete;
    AlertFeed& operator=(const AlertFeed&) = delete;

    // Makes the wake pipe and starts taking the simulator's alerts: false when there is no pipe.
    bool Start();
    // Takes no more alerts and tells the thread to end; it is joined next.
    void Stop();
    // Closes the pipe once the thread is gone.
    void Close();

    // The alerts come since the last call, moved into `alerts`; false once the front stops.
    bool Take(std::vector<std::string>& alerts);
    // The end of the pipe to wait on, and the read that empties it.
    int WakeFd() const { return wake_[0]; }
    void Drain();

  private:
    void Wake();

    UpsSim& sim_;
    int sink_ = 0;
    int changeSink_ = 0;
    int wake_[2] = {-1, -1};
    std::mutex mutex_;
    std::vector<std::string> alerts_;
    bool stopping_ = false;  // guarded by mutex_
};

}  // namespace kestrel::sim
