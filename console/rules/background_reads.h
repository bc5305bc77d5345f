#pragma once

// The console's reads of its server off the user-interface thread: one thread that runs the
// reads handed to it in turn, each of which posts its result back itself. A thread that has
// nothing to read waits for the next read.
//
//   reads_.Run([this, code] { ... dataSource.Get(code, text); post the result ... });
//   ... when the console goes: reads_.Stop();

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace kestrel {

class BackgroundReads {
  public:
    BackgroundReads() = default;
    ~BackgroundReads();
    BackgroundReads(const BackgroundReads&) = delete;
    BackgroundReads& operator=(const BackgroundReads&) = delete;

    // Queues the read; the thread starts with the first one. Nothing is queued once stopped.
    void Run(std::function<void()> read);
    // Drops what is queued and waits for the read under way. Idempotent.
    void Stop();

  private:
    void Loop();

    std::mutex lock_;
    std::condition_variable queued_;
    std::deque<std::function<void()>> reads_;  // under lock_
    bool stopping_ = false;                    // under lock_
    std::thread thread_;
};

}  // namespace kestrel
