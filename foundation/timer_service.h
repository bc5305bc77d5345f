#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "foundation/event.h"
#include "foundation/locked_list.h"
#include "foundation/mutex.h"
#include "foundation/observable.h"
#include "foundation/thread.h"
#include "foundation/time.h"
#include "foundation/timer_entry.h"

namespace kestrel {

class AttributeUpdate;

// The sub-value in which a scheduled update carries the id of its timer entry.
inline constexpr int32_t kTimerIdSubValue = 7035;

// The process-wide queue of delayed work, ordered by due time and fired one entry at a time.
//
// An entry fires outside the service's mutex: a fired entry may tear down threads that are at
// that moment scheduling or cancelling, which would otherwise deadlock. While it fires the
// entry stays queued and marked in flight: FindById still finds it, and a Cancel from another
// thread waits until it has finished (from inside the Fire itself, the entry simply goes when
// the Fire returns). Lock order: the service's mutex, then the queue's.
class TimerService : public Observable {
  public:
    // Where due times are read from; tests give their own.
    using TimeSource = std::function<Time()>;

    explicit TimerService(Observable* owner, TimeSource clock = {});
    // Deletes the entries that never fired, without firing them.
    ~TimerService() override;

    virtual void Add(std::unique_ptr<TimerEntry> entry);
    // Unlinks a queued entry and deletes it; nothing for null or an entry not queued.
    virtual void RemoveAndDelete(TimerEntry* entry);
    // Removes and deletes the entry with the id; an unknown id changes nothing.
    virtual void Cancel(int32_t id);
    // The entry's own Fire; nothing for null.
    virtual void Fire(TimerEntry* entry);
    // The queued entry with the id, or null.
    virtual TimerEntry* FindById(int32_t id);
    virtual void Unschedule(int32_t id);
    // Delivers a copy of `update` to `target` after the delay. The copy carries the entry's id
    // as sub-value 7035. The id, or 0 when update or target is missing.
    virtual int32_t Schedule(int32_t delaySeconds, const AttributeUpdate* update,
                             Observable* target);
    // As Schedule, due when the model entry is due, without the sub-value.
    virtual int32_t ScheduleLike(const TimerEntry* model, const AttributeUpdate* update,
                                 Observable* target);
    // The program's plain sleep; takes no lock.
    virtual void Sleep(int32_t milliseconds) = 0;
    // Stops the firing thread; nothing in the base.
    virtual void StopThread();

    // One pass of the firing thread: fires and removes the first entry when it is due. True
    // when an entry fired.
    bool FireNext();
    // Whole seconds of the service's clock until the first entry is due (0: due now); false
    // when nothing is queued.
    bool SecondsToNextDue(int32_t& seconds);
    Time Now() const;
    int32_t Count() const { return queue_.Count(); }
    Observable* Owner() const { return owner_; }

    // The one service of the process: set by the constructor, cleared by the destructor.
    static TimerService* Instance();
    static void SetInstance(TimerService* service);

  protected:
    // Tells the firing thread that the queue changed.
    virtual void WakeThread() {}

  private:
    // Removes and deletes `entry`, which the caller found in the queue under the mutex;
    // waits for a Fire in flight on another thread. Called with `lock` held; returns with it
    // held unless taking it back failed (then nothing is removed).
    void RemoveFound(MutexLock& lock, TimerEntry* entry, int32_t id);

    Mutex mutex_;
    SortedLockedList queue_;
    Observable* owner_;
    TimeSource clock_;
    TimerEntry* firing_ = nullptr;  // under mutex_
    int32_t firingId_ = 0;
    pthread_t firingThread_{};
    Event fireDone_;
};

class NtTimerService;

// The firing thread, "NT Timer Loop": fires due entries one after another, otherwise sleeps
// until the first entry is due, or without limit while none is queued; a change of the queue
// (`changed`, an auto-reset event) or a stop ends the sleep.
class TimerThread : public Thread {
  public:
    TimerThread(TimerService* service, platform::KernelEvent* changed);
    void Run() override;

  private:
    TimerService* service_;
    platform::KernelEvent* changed_;
};

// The service with its own firing thread, started by the constructor.
class NtTimerService : public TimerService {
  public:
    explicit NtTimerService(Observable* owner, TimeSource clock = {});
    ~NtTimerService() override;

    void Sleep(int32_t milliseconds) override;
    void StopThread() override;

  protected:
    void WakeThread() override;

  private:
    // Set by every change of the queue; unlike a wake, kept until the thread looks.
    std::unique_ptr<platform::KernelEvent> changed_;
    std::unique_ptr<ThreadRunner> runner_;
    std::atomic<TimerThread*> thread_{nullptr};  // null once stopped
};

}  // namespace kestrel
