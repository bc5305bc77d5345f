#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "foundation/event.h"
#include "foundation/mutex.h"
#include "foundation/status.h"

// ThreadSanitizer does not follow a robust mutex through its owner's death and reports the
// recovery as a bad unlock; the abandonment paths run in the other builds.
#if defined(__SANITIZE_THREAD__)
#define SKIP_UNDER_TSAN() GTEST_SKIP() << "ThreadSanitizer does not model robust mutexes"
#else
#define SKIP_UNDER_TSAN() static_cast<void>(0)
#endif

namespace kestrel {
namespace {

using namespace std::chrono_literals;

TEST(EventTest, UnnamedEventsAreManualResetWithUniqueNames) {
    Event first;
    Event second;
    EXPECT_EQ(first.StatusWord(), 0);
    EXPECT_NE(first.Name(), second.Name());
    EXPECT_FALSE(first.Name().empty());
    EXPECT_EQ(first.IsSet(), 0);
    EXPECT_EQ(first.Set(), 0);
    EXPECT_EQ(first.IsSet(), status::kSignalled);
    EXPECT_EQ(first.IsSet(), status::kSignalled);
    EXPECT_EQ(first.Reset(), 0);
    EXPECT_EQ(first.Wait(30), status::kWaitTimeout);
}

TEST(EventTest, NamedEventsAreAutoResetAndOpenedWhenTheyExist) {
    Event made("Kestrel42_Response_List_Event");
    Event opened("Kestrel42_Response_List_Event");
    EXPECT_FALSE(made.AlreadyExisted());
    EXPECT_TRUE(opened.AlreadyExisted());
    EXPECT_EQ(made.Set(), 0);
    EXPECT_EQ(opened.IsSet(), status::kSignalled);
    EXPECT_EQ(made.IsSet(), 0) << "the test consumed the signal";
    EXPECT_EQ(opened.Pulse(), 0);
    EXPECT_EQ(made.Wait(0), status::kWaitTimeout);
}

TEST(EventTest, AnEventThatCannotBeMadeFailsEveryCall) {
    Event bad("");
    EXPECT_EQ(bad.StatusWord(), status::kCannotCreateObject);
    EXPECT_EQ(bad.Set(), status::kKernelCallFailed);
    EXPECT_EQ(bad.Wait(0), status::kKernelCallFailed);
    EXPECT_EQ(bad.IsSet(), 0);
}

Status FromOtherThread(Mutex& mutex, Status (Mutex::*call)()) {
    Status result = ToStatus(-1);
    std::thread([&] { result = (mutex.*call)(); }).join();
    return result;
}

TEST(MutexTest, StatusCodesOfOwnerAndOtherThreads) {
    Mutex mutex;
    EXPECT_EQ(mutex.Lock(), 0);
    EXPECT_EQ(mutex.TryLock(), 0);
    EXPECT_EQ(FromOtherThread(mutex, &Mutex::TryLock), status::kSignalled);
    EXPECT_EQ(FromOtherThread(mutex, &Mutex::Release), status::kKernelCallFailed);
    EXPECT_EQ(mutex.Release(), 0);
    EXPECT_EQ(mutex.Release(), 0);
    EXPECT_EQ(mutex.Release(), status::kKernelCallFailed);
}

TEST(MutexTest, TimedWaitOnAMutexHeldElsewhereGives55) {
    Mutex mutex;
    ASSERT_EQ(mutex.Lock(), 0);
    Status result = ToStatus(-1);
    std::thread([&] { result = mutex.Wait(60); }).join();
    EXPECT_EQ(result, status::kWaitTimeout);
    EXPECT_EQ(0, mutex.Release());
}

TEST(MutexTest, AbandonedMutexGives58ThenWorksAgain) {
    SKIP_UNDER_TSAN();
    Mutex mutex;
    std::thread([&] { EXPECT_EQ(0, mutex.Lock()); }).join();
    EXPECT_EQ(mutex.Wait(1000), status::kKernelCallFailed);
    EXPECT_EQ(mutex.WaitForever(), 0);
    EXPECT_EQ(mutex.Release(), 0);
}

TEST(MutexTest, OpenReplacesTheMutexByAnExistingNamedOne) {
    Mutex mutex;
    EXPECT_EQ(mutex.Open("Kestrel7_Status_Mutex"), status::kKernelCallFailed);
    Mutex named("Kestrel7_Status_Mutex");
    EXPECT_FALSE(named.AlreadyExisted());
    ASSERT_EQ(named.Lock(), 0);
    EXPECT_EQ(mutex.Open("Kestrel7_Status_Mutex"), 0);
    EXPECT_EQ(mutex.Name(), "Kestrel7_Status_Mutex");
    EXPECT_EQ(FromOtherThread(mutex, &Mutex::TryLock), status::kSignalled);
    EXPECT_EQ(0, named.Release());
    EXPECT_EQ(FromOtherThread(mutex, &Mutex::WaitForever), 0);  // that thread abandons it
}

// A guard runs its section only while it holds the mutex.
TEST(MutexLockTest, AGuardHoldsTheMutexOrSaysItDoesNot) {
    Mutex mutex;
    {
        MutexLock lock(mutex);
        EXPECT_TRUE(lock.Held());
        EXPECT_EQ(FromOtherThread(mutex, &Mutex::TryLock), status::kSignalled);
    }
    EXPECT_EQ(mutex.Lock(), 0) << "the guard released it";
    EXPECT_EQ(mutex.Release(), 0);
    EXPECT_EQ(mutex.Release(), status::kKernelCallFailed) << "the guard released it once only";

    Mutex broken("");  // cannot be made
    MutexLock lock(broken);
    EXPECT_FALSE(lock.Held());
}

TEST(MutexLockTest, AGuardOnAnAbandonedMutexTakesItAgain) {
    SKIP_UNDER_TSAN();
    Mutex mutex;
    std::thread([&] { EXPECT_EQ(0, mutex.Lock()); }).join();
    {
        MutexLock lock(mutex);
        EXPECT_TRUE(lock.Held());
        EXPECT_EQ(FromOtherThread(mutex, &Mutex::TryLock), status::kSignalled)
            << "another thread took the mutex inside the section";
    }
    EXPECT_EQ(FromOtherThread(mutex, &Mutex::WaitForever), 0);  // that thread abandons it
}

}  // namespace
}  // namespace kestrel
