#pragma once

// An attach on a thread of its own: a server that does not answer keeps it waiting for its
// time-out, and on the user-interface thread the windows would neither paint nor answer their
// close boxes meanwhile.
//
//   attach_.Start([this, name] { return Attach(name); },
//                 [win] { (void)xvt_win_post_user(win, kAttachDone, nullptr); });
//   ... on the posted event: Status result = attach_.Join();
//   ... when the window goes: (void)attach_.Cancel([this] { source.CancelAttach(); });

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "foundation/status.h"

namespace kestrel {

class AttachThread {
  public:
    AttachThread() = default;
    // Waits for a thread still running; its owner cancels it first.
    ~AttachThread();
    AttachThread(const AttachThread&) = delete;
    AttachThread& operator=(const AttachThread&) = delete;

    // Runs `attach` on a new thread, then `done` there with nothing else to do (it posts the
    // news to the user-interface thread). Only while none runs.
    void Start(std::function<Status()> attach, std::function<void()> done);
    // Started and not joined yet.
    bool Running() const { return thread_.joinable(); }
    // Waits for the thread: the attach's result (the last one's when none runs).
    Status Join();
    // Cuts the attach short with `cancel` and waits for it. A cancel that comes before the
    // attach has begun to wait finds nothing to cut, so it is repeated until the attach ends.
    Status Cancel(const std::function<void()>& cancel);

  private:
    std::thread thread_;
    std::mutex lock_;
    std::condition_variable ended_;
    bool finished_ = false;        // under lock_
    Status result_ = Status::kOk;  // written by the thread, read after it ended
};

}  // namespace kestrel
