#pragma once

// The program's worker for the windows' exchanges, held back until the test lets the jobs run:
// each job runs on a thread of its own, in the order given, so that a window waits as it does
// on a slow server and the test says when the server answers.

#include <gtest/gtest.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "ui/window_exchange.h"

namespace kestrel::testing {

class HeldWorker {
  public:
    HeldWorker() {
        WindowExchange::SetRunner([this](std::function<void()> job) {
            std::lock_guard hold(lock_);
            jobs_.push_back(std::move(job));
        });
    }
    ~HeldWorker() { WindowExchange::SetRunner({}); }
    HeldWorker(const HeldWorker&) = delete;
    HeldWorker& operator=(const HeldWorker&) = delete;
    size_t Queued() {
        std::lock_guard hold(lock_);
        return jobs_.size();
    }
    // Runs the oldest job to its end on another thread.
    void RunOne() {
        std::function<void()> job;
        {
            std::lock_guard hold(lock_);
            ASSERT_FALSE(jobs_.empty());
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        std::thread(std::move(job)).join();
    }

  private:
    std::mutex lock_;
    std::deque<std::function<void()>> jobs_;
};

}  // namespace kestrel::testing
