#pragma once

// Runs sim/serialups for one test: a UPS on a pseudo-terminal, scripted by its arguments.

#include <sys/types.h>

#include <string>
#include <vector>

namespace kestrel::testing {

class SerialUpsProcess {
  public:
    struct Event {
        int session = 0;
        long long ms = 0;
        std::string what;
    };

    // Starts serialups with `arguments` and waits for the terminal's path.
    explicit SerialUpsProcess(const std::vector<std::string>& arguments);
    ~SerialUpsProcess();
    SerialUpsProcess(const SerialUpsProcess&) = delete;
    SerialUpsProcess& operator=(const SerialUpsProcess&) = delete;

    // The port to probe; empty when the simulator did not start.
    const std::string& Path() const { return path_; }

    // Ends the simulator and collects what it saw; later calls return the same.
    const std::vector<Event>& Stop();

    // From the events of Stop(): the bytes received in `session`, the number of sessions, and
    // whether `session` logged `what`.
    std::string Received(int session);
    int Sessions();
    bool Logged(int session, const std::string& what);
    // The whole log, for failure messages.
    std::string Log();

  private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string path_;
    std::string pendingOutput_;
    bool stopped_ = false;
    std::vector<Event> events_;
};

}  // namespace kestrel::testing
