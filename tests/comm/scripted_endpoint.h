#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "comm/endpoint.h"

namespace kestrel::testing {

// A stream channel played from a script, for the server-link tests: what is fed comes back
// through Read in the chunks it was fed (a chunk longer than the caller's buffer is handed out
// over several reads, like a stream), a fed status code is the result of one Read, and every
// Write is recorded. Feeding may happen from another thread while a Read waits.
class ScriptedEndpoint : public Endpoint {
  public:
    Status PrepareAddress() override { return Status::kOk; }
    Status Open() override {
        std::lock_guard lock(mutex_);
        ++opens_;
        if (openResult_ == 0) {
            SetState(kOpen);
        }
        return ToStatus(openResult_);
    }
    Status Write(const char* text) override {
        std::lock_guard lock(mutex_);
        writes_.emplace_back(text);
        return ToStatus(writeResult_);
    }
    Status Close() override {
        std::lock_guard lock(mutex_);
        SetState(kClosed);
        closed_.notify_all();
        return Status::kOk;
    }
    // Waits up to `timeoutMs` for something fed; nothing gives 0 with length 0.
    Status Read(char* buffer, uint16_t& length, int32_t timeoutMs) override {
        std::unique_lock lock(mutex_);
        ++reads_;
        closed_.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                         [this] { return !script_.empty() || State() == kClosed; });
        if (script_.empty()) {
            length = 0;
            return Status::kOk;
        }
        Step& step = script_.front();
        if (step.status != 0) {
            int32_t status = step.status;
            script_.pop_front();
            length = 0;
            return ToStatus(status);
        }
        std::size_t n = std::min<std::size_t>(length, step.bytes.size());
        std::memcpy(buffer, step.bytes.data(), n);
        step.bytes.erase(0, n);
        if (step.bytes.empty()) {
            script_.pop_front();
        }
        length = static_cast<uint16_t>(n);
        return Status::kOk;
    }

    // The next Read hands out these bytes (or what of them fits).
    void Feed(std::string bytes) { Push(Step{std::move(bytes), 0}); }
    // The next Read answers this status and no bytes.
    void FeedStatus(int32_t status) { Push(Step{{}, status}); }

    void SetOpenResult(int32_t result) {
        std::lock_guard lock(mutex_);
        openResult_ = result;
    }
    void SetWriteResult(int32_t result) {
        std::lock_guard lock(mutex_);
        writeResult_ = result;
    }
    std::vector<std::string> Writes() const {
        std::lock_guard lock(mutex_);
        return writes_;
    }
    int Reads() const {
        std::lock_guard lock(mutex_);
        return reads_;
    }
    int Opens() const {
        std::lock_guard lock(mutex_);
        return opens_;
    }
    bool Drained() const {
        std::lock_guard lock(mutex_);
        return script_.empty();
    }

  private:
    struct Step {
        std::string bytes;
        int32_t status;
    };
    void Push(Step step) {
        std::lock_guard lock(mutex_);
        script_.push_back(std::move(step));
        closed_.notify_all();
    }

    mutable std::mutex mutex_;
    std::condition_variable closed_;
    std::deque<Step> script_;
    std::vector<std::string> writes_;
    int32_t openResult_ = 0;
    int32_t writeResult_ = 0;
    int reads_ = 0;
    int opens_ = 0;
};

}  // namespace kestrel::testing
