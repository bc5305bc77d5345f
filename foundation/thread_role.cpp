/*
 * Holds one process-wide thread id, which a thread sets for itself, and compares later callers
 * with it.
 */
#include "foundation/thread_role.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace kestrel {

namespace {

// A default id belongs to no running thread, so until one is marked no caller matches.
std::atomic<std::thread::id> userInterfaceThread{};

bool CheckOn() {
    // Evaluated once, at the first check; later environment changes have no effect.
    static const bool on = [] {
        const char* value = std::getenv("KESTREL_CHECK_THREAD_ROLES");
        return value != nullptr && std::strcmp(value, "1") == 0;
    }();
    return on;
}

}  // namespace

void MarkUserInterfaceThread(bool on) {
    userInterfaceThread.store(on ? std::this_thread::get_id() : std::thread::id{});
}

bool OnUserInterfaceThread() {
    return userInterfaceThread.load() == std::this_thread::get_id();
}

void CheckOffUserInterfaceThread(const char* what) {
    if (CheckOn() && OnUserInterfaceThread()) {
        std::fprintf(stderr, "%s started on the user-interface thread\n", what);
        std::abort();
    }
}

}  // namespace kestrel
