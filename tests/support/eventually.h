#pragma once

#include <chrono>
#include <thread>

namespace kestrel::testing {

// Polls `condition` every 10 ms until it holds; false when `limit` ran out first. The default is
// generous: under the sanitizers on a busy machine the threads and programs a test waits for can
// wait many seconds for a core, and a wait returns as soon as its condition holds.
template <typename Condition>
bool Eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace kestrel::testing
