#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace kestrel::testing {

// Ends the test program with a message naming what hung, instead of waiting for CTest's
// time-out (a hung threading test otherwise shows nothing of where it stood).
class Watchdog {
  public:
    explicit Watchdog(std::chrono::seconds limit, const char* what = "the test")
        : thread_([this, limit, what] {
              std::unique_lock lock(mutex_);
              if (!done_.wait_for(lock, limit, [this] { return over_; })) {
                  std::fprintf(stderr, "watchdog: %s still running after %lld s\n", what,
                               static_cast<long long>(limit.count()));
                  std::abort();
              }
          }) {}
    explicit Watchdog(int seconds, const char* what = "the test")
        : Watchdog(std::chrono::seconds(seconds), what) {}
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            over_ = true;
        }
        done_.notify_all();
        thread_.join();
    }

  private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool over_ = false;
    std::thread thread_;
};

}  // namespace kestrel::testing
