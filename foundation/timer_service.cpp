#include "foundation/timer_service.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <span>
#include <thread>

#include "foundation/attribute_update.h"
#include "foundation/status.h"
#include "foundation/timed_update.h"

namespace kestrel {

namespace {

std::atomic<TimerService*> instance{nullptr};

// A wake this long after the second an entry is due in, so that it is due when looked at.
constexpr int64_t kDueMarginNs = 5'000'000;

bool IsDue(const TimerEntry* entry, Time now) {
    return static_cast<uint32_t>(entry->Due().Seconds()) <= static_cast<uint32_t>(now.Seconds());
}

}  // namespace

TimerService::TimerService(Observable* owner, TimeSource clock)
    : owner_(owner), clock_(std::move(clock)) {
    (void)fireDone_.Set();  // fails only for an event that was never made
    SetInstance(this);
}

TimerService::~TimerService() {
    TimerService* self = this;
    instance.compare_exchange_strong(self, nullptr);
    MutexLock lock(mutex_);
    if (lock.Held()) {
        queue_.ClearAndDelete();
    }
}

TimerService* TimerService::Instance() {
    return instance.load();
}

void TimerService::SetInstance(TimerService* service) {
    instance.store(service);
}

Time TimerService::Now() const {
    return clock_ ? clock_() : Time::Now();
}

void TimerService::Add(std::unique_ptr<TimerEntry> entry) {
    if (entry == nullptr) {
        return;
    }
    {
        MutexLock lock(mutex_);
        if (!lock.Held()) {
            return;
        }
        queue_.Insert(entry.release());
    }
    WakeThread();
}

void TimerService::RemoveFound(MutexLock& lock, TimerEntry* entry, int32_t id) {
    while (entry != nullptr && entry == firing_ && firingId_ == id) {
        if (pthread_equal(firingThread_, pthread_self()) != 0) {
            return;  // inside its own Fire: it goes when the Fire returns
        }
        lock.Unlock();
        // Fails only for an event that was never made: Relock below still guards.
        (void)fireDone_.WaitForever();
        if (!lock.Relock()) {
            return;
        }
        // The fired entry is gone now; anything else with the id would be found again.
        entry = FindById(id);
    }
    if (entry != nullptr && queue_.Remove(entry)) {
        delete entry;
    }
}

void TimerService::RemoveAndDelete(TimerEntry* entry) {
    if (entry == nullptr) {
        return;
    }
    MutexLock lock(mutex_);
    if (!lock.Held()) {
        return;
    }
    TimerEntry* queued = nullptr;
    for (ObjectListNode* node = queue_.Head(); node != nullptr; node = node->Next()) {
        if (node->Element() == entry) {
            queued = entry;
            break;
        }
    }
    if (queued != nullptr) {
        RemoveFound(lock, queued, queued->Id());
    }
}

void TimerService::Cancel(int32_t id) {
    MutexLock lock(mutex_);
    if (lock.Held()) {
        RemoveFound(lock, FindById(id), id);
    }
}

void TimerService::Unschedule(int32_t id) {
    Cancel(id);
}

void TimerService::Fire(TimerEntry* entry) {
    if (entry != nullptr) {
        entry->Fire();
    }
}

TimerEntry* TimerService::FindById(int32_t id) {
    MutexLock lock(mutex_);
    if (!lock.Held()) {
        return nullptr;
    }
    (void)queue_.Lock();  // fails only for a mutex never made or left by a dead owner
    TimerEntry* found = nullptr;
    for (TimerEntry* entry : Elements<TimerEntry>(queue_)) {
        if (entry->Id() == id) {
            found = entry;
            break;
        }
    }
    (void)queue_.Unlock();  // the holder's release cannot fail
    return found;
}

int32_t TimerService::Schedule(int32_t delaySeconds, const AttributeUpdate* update,
                               Observable* target) {
    if (update == nullptr || target == nullptr) {
        return 0;
    }
    auto copy = std::make_unique<AttributeUpdate>(*update);
    AttributeUpdate* carried = copy.get();
    auto entry = std::make_unique<TimedUpdate>(std::move(copy), target, delaySeconds, Now());
    int32_t id = entry->Id();
    (void)carried->SetSubValue(kTimerIdSubValue, id);  // setting a number always succeeds
    Add(std::move(entry));
    return id;
}

int32_t TimerService::ScheduleLike(const TimerEntry* model, const AttributeUpdate* update,
                                   Observable* target) {
    if (model == nullptr || update == nullptr || target == nullptr) {
        return 0;
    }
    Time now = Now();
    int32_t delay = std::max(0, (model->Due() - now).TotalSeconds());
    auto copy = std::make_unique<AttributeUpdate>(*update);
    auto entry = std::make_unique<TimedUpdate>(std::move(copy), target, delay, now);
    int32_t id = entry->Id();
    Add(std::move(entry));
    return id;
}

void TimerService::StopThread() {}

bool TimerService::SecondsToNextDue(int32_t& seconds) {
    MutexLock lock(mutex_);
    if (!lock.Held()) {
        return false;
    }
    auto* entry = static_cast<TimerEntry*>(queue_.First());
    if (entry == nullptr) {
        return false;
    }
    int64_t left = int64_t{entry->Due().Seconds()} - int64_t{Now().Seconds()};
    seconds = static_cast<int32_t>(std::clamp<int64_t>(left, 0, INT32_MAX));
    return true;
}

bool TimerService::FireNext() {
    TimerEntry* entry = nullptr;
    {
        MutexLock lock(mutex_);
        if (!lock.Held()) {
            return false;
        }
        entry = static_cast<TimerEntry*>(queue_.First());
        if (entry == nullptr || !IsDue(entry, Now())) {
            return false;
        }
        firing_ = entry;
        firingId_ = entry->Id();
        firingThread_ = pthread_self();
        (void)fireDone_.Reset();  // fails only for an event that was never made
    }
    try {
        Fire(entry);
    } catch (...) {
        // One broken entry must not end the timer thread and with it every later delivery.
    }
    MutexLock lock(mutex_);
    if (!lock.Held()) {
        return true;  // the mutex taken a moment ago cannot fail again short of a lost owner
    }
    if (queue_.Remove(entry)) {
        delete entry;
    }
    firing_ = nullptr;
    firingId_ = 0;
    (void)fireDone_.Set();  // fails only for an event that was never made
    return true;
}

// ---- the firing thread

TimerThread::TimerThread(TimerService* service, platform::KernelEvent* changed)
    : service_(service), changed_(changed) {
    SetName("NT Timer Loop");
}

void TimerThread::Run() {
    platform::WaitableObject* objects[] = {StopEvent().Handle(), changed_};
    const std::span<platform::WaitableObject* const> wakers(objects);
    while (!StopRequested()) {
        if (service_->FireNext()) {
            continue;
        }
        int32_t seconds = 0;
        std::size_t index = 0;
        if (!service_->SecondsToNextDue(seconds)) {
            (void)platform::WaitAny(wakers, -1, &index);
            continue;
        }
        // To the start of the second the entry is due in, on the wall clock, so that a clock
        // step or a suspended machine does not put the entry off.
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        timespec until{};
        until.tv_sec = now.tv_sec + std::max(seconds, 1);
        until.tv_nsec = kDueMarginNs;
        (void)platform::WaitAnyUntil(wakers, until, &index);
    }
    SignalExited();
}

NtTimerService::NtTimerService(Observable* owner, TimeSource clock)
    : TimerService(owner, std::move(clock)), changed_(platform::KernelEvent::Create(false, false)) {
    if (changed_ == nullptr) {
        SetStatus(status::kCannotCreateObject);
        return;
    }
    auto made = std::make_unique<TimerThread>(this, changed_.get());
    TimerThread* thread = made.get();
    runner_ = std::make_unique<ThreadRunner>(std::move(made));
    Status started = runner_->Start();
    if (started != Status::kOk) {
        SetStatus(Code(started));
        return;
    }
    thread_.store(thread);
}

NtTimerService::~NtTimerService() {
    NtTimerService::StopThread();
}

void NtTimerService::Sleep(int32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::max(milliseconds, 0)));
}

void NtTimerService::StopThread() {
    TimerThread* thread = thread_.exchange(nullptr);
    if (thread != nullptr) {
        (void)thread->StopAndWait();  // waits without limit; fails only for an event never made
    }
    runner_.reset();
}

void NtTimerService::WakeThread() {
    if (thread_.load() != nullptr) {
        (void)changed_->Set();  // fails only for an event that was never made
    }
}

}  // namespace kestrel
