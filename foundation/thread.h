#pragma once

#include <pthread.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "foundation/event.h"
#include "foundation/observable.h"
#include "foundation/status.h"
#include "platform/kernel/native_thread.h"

namespace kestrel {

// The base of every worker thread: a body, a name and the wake, stop and exited events
// (unnamed, manual reset) through which its owner talks to it.
//
// Every Run has the same shape: until StopRequested, do one pass and Sleep for the period
// (Wake cuts the sleep short); then SignalExited.
class Thread : public Observable {
  public:
    static constexpr std::size_t kMaxNameLength = 31;

    Thread();
    ~Thread() override;

    // The body, run on the new thread by ThreadRunner.
    virtual void Run() = 0;
    // Keeps the first 31 characters.
    virtual void SetName(const char* name);
    virtual const char* Name() const;
    virtual Status WaitForWake();
    // Pulses wake: a thread sleeping in Sleep or WaitForWake returns at once; a wake while
    // it is not waiting is lost.
    virtual Status Wake();
    // Sets stop, wakes, then waits up to 1000 ms for exited: 0, or kWaitTimeout when time ran out.
    virtual Status Stop();
    // Sets stop, sets wake (it stays set), then waits for exited without limit.
    virtual Status StopAndWait();
    // Waits on wake: 0 when woken, kWaitTimeout when the time ran out.
    virtual int32_t Sleep(int32_t milliseconds);
    // Clears stop, wake and exited, so the object may be started again; 0.
    virtual Status ResetEvents();

    bool StopRequested();
    void SignalExited();

    // The stop event doubles as the cancel event of the thread's socket waits.
    Event& StopEvent() { return stop_; }
    Event& WakeEvent() { return wake_; }
    Event& ExitedEvent() { return exited_; }

  private:
    Event wake_;
    Event stop_;
    Event exited_;
    char name_[kMaxNameLength + 1];
};

// Runs a Thread on an operating-system thread. The runner owns the Thread; owners stop the
// thread (Thread::StopAndWait) before deleting the runner.
class ThreadRunner {
  public:
    explicit ThreadRunner(std::unique_ptr<Thread> thread);
    ThreadRunner(const ThreadRunner&) = delete;
    ThreadRunner& operator=(const ThreadRunner&) = delete;
    // Waits for the thread to end (unless called on it), then deletes the Thread.
    virtual ~ThreadRunner();

    // Starts the thread, bound to the first processor when PinThreads is on: 0, or
    // kThreadNotStarted. A runner runs one thread at a time: an earlier run (stopped by its owner)
    // is waited for.
    Status Start();
    Thread* GetThread() const { return thread_.get(); }
    // 0 after a normal end, kExceptionCaught after an exception escaped Run; empty while it runs.
    std::optional<int32_t> ExitCode() const { return native_.ExitCode(); }

  private:
    std::unique_ptr<Thread> thread_;
    platform::NativeThread native_;
};

// Binds the thread to processor 0 alone: 0, or kCannotPin when processor 0 is not in the process's
// mask or the call fails (the affinity is then unchanged).
Status PinThreadToFirstCpu(pthread_t thread);

}  // namespace kestrel
