#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace kestrel::testing {

// A child process started with fork+exec, talking through its stdin and stdout. It inherits
// the test's environment, and with it the test's private Root.
class ChildProcess {
  public:
    explicit ChildProcess(const std::vector<std::string>& argv);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Kills a child that is still running.
    ~ChildProcess();

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    // The next line of its output without the newline; nothing when none came in time.
    std::optional<std::string> ReadLine(int timeoutMs);
    // Writes the text and a newline to its stdin; false when that fails.
    bool WriteLine(const std::string& text);
    // Closing stdin tells the child to finish.
    void CloseInput();
    void Kill();
    // The exit status as waitpid gives it; -1 when it did not end in time.
    int Wait(int timeoutMs);

  private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string buffered_;
    bool reaped_ = false;
};

}  // namespace kestrel::testing
