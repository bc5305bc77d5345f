#pragma once

// Starts the document application (tests/support/docapp.cpp) and reads its log.

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/test_root.h"

namespace kestrel::testing {

class DocApp {
  public:
    // `args` as docapp takes them (options and titles); the log goes to a file of its own below
    // the test root.
    DocApp(const std::string& program, const std::string& name, std::vector<std::string> args)
        : log_(TestRoot() + "/" + name + ".log") {
        std::vector<std::string> argv{program, "--log", log_};
        argv.insert(argv.end(), args.begin(), args.end());
        child_ = std::make_unique<ChildProcess>(argv);
        if (std::optional<std::string> line = child_->ReadLine(10000)) {
            if (line->rfind("ready ", 0) == 0) {
                pid_ = std::stoi(line->substr(6));
            }
        }
    }

    pid_t Pid() const { return pid_; }
    std::string Log() const { return ReadFile(log_); }
    bool Logged(const std::string& line) const {
        return ("\n" + Log()).find("\n" + line + "\n") != std::string::npos;
    }
    void Quit() { child_.reset(); }

  private:
    std::string log_;
    std::unique_ptr<ChildProcess> child_;
    pid_t pid_ = 0;
};

}  // namespace kestrel::testing
