#include "platform/kernel/wake_batch.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace kestrel::platform {
namespace {

// Trivially destructible on purpose: a thread-local object with a destructor registers it with
// the loader on the thread's first use (under the loader's lock), and a library being unloaded
// holds that lock while it waits for its threads to end.
struct BatchState {
    int depth = 0;
    std::size_t count = 0;
    std::array<WakeBatch::Flush, 8> flushes{};  // more kinds of waker than there are
};

thread_local BatchState tBatch;

}  // namespace

WakeBatch::WakeBatch() {
    ++tBatch.depth;
}

WakeBatch::~WakeBatch() {
    if (--tBatch.depth > 0) {
        return;
    }
    // A flush that posts again finds no batch open and wakes at once.
    const std::array<Flush, 8> flushes = tBatch.flushes;
    const std::size_t count = tBatch.count;
    tBatch.count = 0;
    for (std::size_t i = 0; i < count; ++i) {
        flushes[i]();
    }
}

bool WakeBatch::Defer(Flush flush) {
    if (tBatch.depth == 0) {
        return false;
    }
    const auto noted = tBatch.flushes.begin() + static_cast<std::ptrdiff_t>(tBatch.count);
    if (std::find(tBatch.flushes.begin(), noted, flush) != noted) {
        return true;
    }
    if (tBatch.count == tBatch.flushes.size()) {
        return false;  // no room to note it: the caller wakes at once
    }
    tBatch.flushes[tBatch.count++] = flush;
    return true;
}

}  // namespace kestrel::platform
