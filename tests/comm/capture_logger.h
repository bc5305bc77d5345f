#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "foundation/error_logger.h"

namespace kestrel::testing {

// The process-wide error logger for one test, keeping each report's text instead of writing it.
class CaptureLogger : public ErrorLogger {
  public:
    Status Report(const char* text, const char*, int32_t, int32_t) override {
        std::lock_guard<std::mutex> guard(lock_);
        reports_.emplace_back(text != nullptr ? text : "");
        return Status::kOk;
    }
    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> guard(lock_);
        return std::exchange(reports_, {});
    }

  private:
    std::mutex lock_;
    std::vector<std::string> reports_;
};

}  // namespace kestrel::testing
