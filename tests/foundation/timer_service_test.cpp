/*
 * Checks how timer entries are ordered, fired, cancelled and deleted, and how a scheduled
 * attribute update reaches its receiver. Most tests use a service without a thread: they add
 * entries, move a fake clock forward and run the passes themselves, so the results do not depend
 * on real time. The service owns what is added and deletes it after firing, on cancel or at its
 * own end, which the test entries count. The later tests bring in real threads to check what may
 * happen while an entry is firing.
 */
#include "foundation/timer_service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/attribute_update.h"
#include "foundation/timed_update.h"

namespace kestrel {
namespace {

using namespace std::chrono_literals;

// A service without its own thread: the test runs the passes and moves the clock.
class ManualService : public TimerService {
  public:
    // The lambda reads a member that is constructed after the base class, so the base constructor
    // must not call the clock.
    ManualService() : TimerService(nullptr, [this] { return Time(now.load()); }) {}
    void Sleep(int32_t) override {}
    // Runs until nothing is due, so an entry that is added with no delay while another fires is
    // fired and counted in the same call.
    int FireAll() {
        int fired = 0;
        while (FireNext()) {
            ++fired;
        }
        return fired;
    }
    std::atomic<int32_t> now{1'000'000};
};

// Records what fired, in order; counts its own deletion.
class Recorded : public TimerEntry {
  public:
    Recorded(TimerService& service, int32_t delay, int tag, std::vector<int>* fired, int* deleted)
        : TimerEntry(delay, service.Now()), tag_(tag), fired_(fired), deleted_(deleted) {}
    ~Recorded() override {
        if (deleted_ != nullptr) {
            ++*deleted_;
        }
    }
    void Fire() override { fired_->push_back(tag_); }

  private:
    int tag_;
    std::vector<int>* fired_;
    int* deleted_;
};

// Keeps a copy of everything it is handed.
class Receiver : public Observable {
  public:
    // The update is copied because the test reads it after the call has returned; the stored
    // addresses are for comparing, not for following. The lock is needed because a timer thread
    // may call this while the test looks at the results.
    int32_t Notify(AttributeUpdate* update) override {
        std::lock_guard<std::mutex> guard(lock);
        received.push_back(std::make_unique<AttributeUpdate>(*update));
        addresses.push_back(update);
        return 0;
    }
    std::mutex lock;
    std::vector<std::unique_ptr<AttributeUpdate>> received;
    std::vector<const AttributeUpdate*> addresses;
};

TEST(TimerServiceTest, EntriesFireInDueOrderOnlyOnceDue) {
    ManualService service;
    std::vector<int> fired;
    int deleted = 0;
    for (int delay : {5, 1, 3}) {
        service.Add(std::make_unique<Recorded>(service, delay, delay, &fired, &deleted));
    }
    // The clock has not moved, so nothing is due. One second on, the entry with delay 1 fires; at
    // five seconds those with 3 and 5 follow, although 5 was added first.
    EXPECT_EQ(service.FireAll(), 0);
    service.now += 1;
    EXPECT_EQ(service.FireAll(), 1);
    service.now += 4;
    EXPECT_EQ(service.FireAll(), 2);
    EXPECT_EQ(fired, (std::vector<int>{1, 3, 5}));
    EXPECT_EQ(deleted, 3) << "fired entries are deleted";
    EXPECT_EQ(service.Count(), 0);
}

// Both entries are due at the same second, and the one added last goes first. Callers cannot rely
// on the order of adding.
TEST(TimerServiceTest, ZeroDelayFiresOnTheNextPassAndEqualDueTimesFireNewestFirst) {
    ManualService service;
    std::vector<int> fired;
    service.Add(std::make_unique<Recorded>(service, 0, 1, &fired, nullptr));
    service.Add(std::make_unique<Recorded>(service, 0, 2, &fired, nullptr));
    EXPECT_EQ(service.FireAll(), 2);
    EXPECT_EQ(fired, (std::vector<int>{2, 1}));
}

TEST(TimerServiceTest, CancelRemovesOnlyTheEntryWithTheId) {
    ManualService service;
    std::vector<int> fired;
    int deleted = 0;
    auto ownedKeep = std::make_unique<Recorded>(service, 0, 1, &fired, &deleted);
    auto* keep = ownedKeep.get();
    // The id is kept apart because firing deletes the entry, after which the pointer must not be
    // followed to ask for it.
    int32_t keepId = keep->Id();
    auto ownedDrop = std::make_unique<Recorded>(service, 0, 2, &fired, &deleted);
    int32_t dropId = ownedDrop->Id();
    service.Add(std::move(ownedKeep));
    service.Add(std::move(ownedDrop));
    service.Cancel(dropId + 1000);
    EXPECT_EQ(service.Count(), 2);
    EXPECT_EQ(service.FindById(keep->Id()), keep);
    service.Unschedule(dropId);
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(service.FindById(dropId), nullptr);
    service.RemoveAndDelete(nullptr);
    EXPECT_EQ(service.FireAll(), 1);
    EXPECT_EQ(fired, (std::vector<int>{1}));
    service.Cancel(keepId);  // already fired
    EXPECT_EQ(deleted, 2);
}

// The second entry is already due when the service goes, and it still must not fire. The inner
// block ends the service's life before the counts are read, and Instance has to be null from then
// on.
TEST(TimerServiceTest, DestructionDeletesUnfiredEntriesWithoutFiringThem) {
    std::vector<int> fired;
    int deleted = 0;
    TimerService* seen = nullptr;
    {
        ManualService service;
        seen = TimerService::Instance();
        EXPECT_EQ(seen, &service);
        service.Add(std::make_unique<Recorded>(service, 10, 1, &fired, &deleted));
        service.Add(std::make_unique<Recorded>(service, 0, 2, &fired, &deleted));
    }
    EXPECT_EQ(deleted, 2);
    EXPECT_TRUE(fired.empty());
    EXPECT_EQ(TimerService::Instance(), nullptr);
}

// A missing update or receiver gives id 0 and adds nothing. Otherwise the entry holds its own copy
// with the same sequence number, and the timer id is attached to that copy.
TEST(TimerServiceTest, ScheduleDeliversACopyCarryingItsOwnId) {
    ManualService service;
    Receiver receiver;
    AttributeUpdate update(207, "381");
    EXPECT_EQ(service.Schedule(0, nullptr, &receiver), 0);
    EXPECT_EQ(service.Schedule(0, &update, nullptr), 0);
    EXPECT_EQ(service.Count(), 0);

    int32_t id = service.Schedule(2, &update, &receiver);
    ASSERT_NE(id, 0);
    auto* entry = dynamic_cast<TimedUpdate*>(service.FindById(id));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->ClassId(), 35);
    EXPECT_EQ(entry->UpdateSequence(), update.Sequence());
    EXPECT_EQ(entry->Due().Seconds(), service.now + 2);
    EXPECT_EQ(update.FindSubValue(kTimerIdSubValue), nullptr) << "the caller's update is untouched";

    service.now += 2;
    ASSERT_EQ(service.FireAll(), 1);
    ASSERT_EQ(receiver.received.size(), 1u);
    EXPECT_NE(receiver.addresses[0], &update);
    const AttributeUpdate& got = *receiver.received[0];
    EXPECT_EQ(got.Code(), 207);
    EXPECT_STREQ(got.GetValue(), "381");
    EXPECT_EQ(got.Sequence(), update.Sequence());
    EXPECT_EQ(got.FindSubValue(kTimerIdSubValue), std::to_string(id));
    EXPECT_EQ(service.ScheduleLike(nullptr, &update, &receiver), 0);
}

TEST(TimerServiceTest, ScheduleLikeIsDueWithItsModelAndAddsNoSubValue) {
    ManualService service;
    Receiver receiver;
    AttributeUpdate update(210, "8");
    int32_t model = service.Schedule(30, &update, &receiver);
    // The model is due 30 s after the start. Scheduled 10 s later, the second entry takes over
    // that due time and not another 30 s, so it fires after 20 s more, even with the model
    // cancelled.
    service.now += 10;
    int32_t like = service.ScheduleLike(service.FindById(model), &update, &receiver);
    ASSERT_NE(like, 0);
    EXPECT_EQ(service.FindById(like)->Due(), service.FindById(model)->Due());
    service.Cancel(model);
    service.now += 20;
    ASSERT_EQ(service.FireAll(), 1);
    EXPECT_EQ(receiver.received[0]->FindSubValue(kTimerIdSubValue), nullptr);
}

TEST(TimedUpdateTest, WithoutTargetOrUpdateFiringDoesNothing) {
    Receiver receiver;
    TimedUpdate noTarget(std::make_unique<AttributeUpdate>(1, "x"), nullptr, 0);
    noTarget.Fire();
    TimedUpdate noUpdate(nullptr, &receiver, 0);
    noUpdate.Fire();
    EXPECT_EQ(noUpdate.UpdateSequence(), 0u);
    EXPECT_TRUE(receiver.received.empty());
    EXPECT_FALSE(noTarget.IsEqual(&noUpdate));
    EXPECT_TRUE(noTarget.IsEqual(&noTarget));
    EXPECT_GT(noUpdate.Id(), noTarget.Id());
}

// An entry whose Fire runs arbitrary work, on the service it belongs to.
class Doing : public TimerEntry {
  public:
    // The entry passes itself to the work, so that a test can look up or cancel the entry that is
    // firing. The delay is 0, so it is due on the next pass.
    Doing(TimerService& service, std::function<void(Doing&)> work, int* deleted = nullptr)
        : TimerEntry(0, service.Now()), work_(std::move(work)), deleted_(deleted) {}
    ~Doing() override {
        if (deleted_ != nullptr) {
            ++*deleted_;
        }
    }
    void Fire() override { work_(*this); }

  private:
    std::function<void(Doing&)> work_;
    int* deleted_;
};

// Waiting for the running Fire would hang here, since the cancel comes from inside it, and
// deleting at once would destroy the function being run. The two fired entries are this one and
// the update it scheduled, and the deletion happens exactly once.
TEST(TimerServiceTest, AFiringEntryMayScheduleFindAndCancelItself) {
    ManualService service;
    Receiver receiver;
    AttributeUpdate update(207, "381");
    int deleted = 0;
    bool foundItself = false;
    int32_t scheduled = 0;
    service.Add(std::make_unique<Doing>(
        service,
        [&](Doing& self) {
            foundItself = service.FindById(self.Id()) == &self;
            scheduled = service.Schedule(0, &update, &receiver);
            service.Cancel(self.Id());  // deferred until the Fire returns
        },
        &deleted));
    EXPECT_EQ(service.FireAll(), 2);
    EXPECT_TRUE(foundItself);
    EXPECT_NE(scheduled, 0);
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(receiver.received.size(), 1u);
}

TEST(TimerServiceTest, AFiringEntryMayWaitForAThreadThatSchedules) {
    // The lost-connection path: the fired update stops a link thread that is at that moment
    // scheduling its own report.
    ManualService service;
    Receiver receiver;
    AttributeUpdate update(207, "381");
    std::atomic<int32_t> scheduled{0};
    // The service must not hold its lock during Fire: the new thread would wait for the lock while
    // Fire waits in join for the thread.
    service.Add(std::make_unique<Doing>(service, [&](Doing&) {
        std::thread link([&] { scheduled = service.Schedule(0, &update, &receiver); });
        link.join();
    }));
    std::thread timer([&] { service.FireNext(); });
    timer.join();
    EXPECT_NE(scheduled, 0);
}

TEST(TimerServiceTest, CancelFromAnotherThreadWaitsForTheFireInFlight) {
    ManualService service;
    int deleted = 0;
    // The flags fix the order: the cancel starts once Fire is running, and Fire goes on once the
    // test releases it. The last flag is set after the wait, inside the entry's own function, so
    // the entry has to live until then.
    std::atomic<bool> inside{false};
    std::atomic<bool> release{false};
    std::atomic<bool> stillAlive{false};
    auto owned = std::make_unique<Doing>(
        service,
        [&](Doing&) {
            inside = true;
            while (!release) {
                std::this_thread::sleep_for(1ms);
            }
            stillAlive = true;
        },
        &deleted);
    Doing* entry = owned.get();
    int32_t id = entry->Id();
    service.Add(std::move(owned));
    std::thread timer([&] { service.FireNext(); });
    while (!inside) {
        std::this_thread::sleep_for(1ms);
    }
    std::atomic<bool> cancelled{false};
    std::thread canceller([&] {
        EXPECT_EQ(service.FindById(id), entry) << "an entry in flight is still found";
        service.Cancel(id);
        cancelled = true;
    });
    // Gives a Cancel that does not wait the time to return and be noticed. The release must come
    // before the joins, because both threads are waiting for it.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(cancelled) << "Cancel must not delete an entry that is firing";
    release = true;
    canceller.join();
    timer.join();
    EXPECT_TRUE(stillAlive);
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(service.FindById(id), nullptr);
}

TEST(NtTimerServiceTest, TheTimerThreadFiresScheduledUpdatesAndStops) {
    Receiver receiver;
    AttributeUpdate update(207, "381");
    std::atomic<int32_t> now{5000};
    // The receiver and the clock value are declared before the service, so they outlive it and its
    // thread.
    NtTimerService service(nullptr, [&] { return Time(now.load()); });
    ASSERT_EQ(service.StatusWord(), 0);
    service.Schedule(3, &update, &receiver);
    service.Schedule(0, &update, &receiver);
    auto received = [&] {
        std::lock_guard<std::mutex> guard(receiver.lock);
        return receiver.received.size();
    };
    // One deadline serves both waiting loops, so a thread that does not fire makes the test fail
    // instead of hang.
    auto until = std::chrono::steady_clock::now() + 20s;
    while (received() < 1 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_EQ(received(), 1u) << "only the entry that is due";
    now += 3;
    service.Schedule(100, &update, &receiver);  // wakes the thread
    while (received() < 2 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_EQ(received(), 2u);
    service.StopThread();
    // The entry with delay 100 is still waiting; stopping the thread neither fires nor removes it.
    EXPECT_EQ(service.Count(), 1);
    auto start = std::chrono::steady_clock::now();
    service.Sleep(30);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 25ms);
}

}  // namespace
}  // namespace kestrel
