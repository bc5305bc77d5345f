#pragma once

// What the kernel object tests share: the two placements every object is tried in, and
// the mark of the cases ThreadSanitizer cannot follow.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "platform/kernel/kernel_object.h"

// ThreadSanitizer does not follow a robust mutex through its owner's death and reports the
// recovery as a bad unlock; the abandonment paths run in the other builds.
#if defined(__SANITIZE_THREAD__)
#define SKIP_UNDER_TSAN() GTEST_SKIP() << "ThreadSanitizer does not model robust mutexes"
#else
#define SKIP_UNDER_TSAN() static_cast<void>(0)
#endif

namespace kestrel::platform::kernel_tests {

// The same behaviour is asked of both placements.
enum class Placement { kPrivate, kNamed };

inline std::string PlacementName(const ::testing::TestParamInfo<Placement>& info) {
    return info.param == Placement::kPrivate ? "Private" : "Named";
}

inline std::unique_ptr<KernelEvent> MakeEvent(Placement placement, bool manual, bool set = false) {
    static std::atomic<int> serial{0};
    if (placement == Placement::kPrivate) {
        return KernelEvent::Create(manual, set);
    }
    return KernelEvent::Open("TestEvent" + std::to_string(serial++), manual, set,
                             OpenMode::kCreateOrOpen);
}

inline std::unique_ptr<KernelMutex> MakeMutex(Placement placement) {
    static std::atomic<int> serial{0};
    if (placement == Placement::kPrivate) {
        return KernelMutex::Create(false);
    }
    return KernelMutex::Open("TestMutex" + std::to_string(serial++), false,
                             OpenMode::kCreateOrOpen);
}

}  // namespace kestrel::platform::kernel_tests
