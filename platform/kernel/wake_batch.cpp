#include "platform/kernel/wake_batch.h"

#include <algorithm>
#include <vector>

namespace kestrel::platform {
namespace {

struct BatchState {
    int depth = 0;
    std::vector<WakeBatch::Flush> flushes;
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
    std::vector<Flush> flushes;
    flushes.swap(tBatch.flushes);
    for (Flush flush : flushes) {
        flush();
    }
}

bool WakeBatch::Defer(Flush flush) {
    if (tBatch.depth == 0) {
        return false;
    }
    if (std::find(tBatch.flushes.begin(), tBatch.flushes.end(), flush) == tBatch.flushes.end()) {
        tBatch.flushes.push_back(flush);
    }
    return true;
}

}  // namespace kestrel::platform
