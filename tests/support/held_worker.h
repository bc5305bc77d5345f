#pragma once

// The program's worker for the windows' exchanges, held back until the test lets the jobs run:
// each job runs on a thread of its own, when the test says, in the order it chooses.

#include <gtest/gtest.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <iterator>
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
    void RunOne() { Run(0); }
    // Runs the job queued at `index` (0: the oldest) to its end on another thread.
    void Run(size_t index) {
        std::function<void()> job;
        {
            std::lock_guard hold(lock_);
            ASSERT_LT(index, jobs_.size());
            auto at = std::next(jobs_.begin(), static_cast<std::ptrdiff_t>(index));
            job = std::move(*at);
            jobs_.erase(at);
        }
        std::thread(std::move(job)).join();
    }

  private:
    std::mutex lock_;
    std::deque<std::function<void()>> jobs_;
};

}  // namespace kestrel::testing
