#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "foundation/record_file.h"
#include "foundation/status.h"

namespace kestrel {

// A RecordFile with a maximum size: a write that takes the file past it cuts the file down to
// its newest lines, behind the header. Writers in several processes share the file: each
// write, with its roll, holds the file's sidecar lock.
class RollingLogFile : public RecordFile {
  public:
    // `header` (may be null) stands at the top of the file, written as it is. A maximum of 0
    // or less never rolls; the percentage is taken within 0 to 100.
    RollingLogFile(const char* path, const char* mode, char delimiter, const char* header,
                   int32_t maximumSize, int32_t rollPercentage);
    ~RollingLogFile() override;

    // Write takes Append's place.
    [[nodiscard]] int32_t Append(const char* text) override { return Write(text); }

    // The header first when the file is empty or missing, then the text as a record; then a
    // roll when the file is now larger than the maximum. Returns what the text's append did.
    [[nodiscard]] int32_t Write(const char* text);
    void SetMaxSize(int32_t bytes) { maximumSize_.store(bytes); }
    int32_t MaxSize() const { return maximumSize_.load(); }

    // Replaces the file by the header and the lines of the newest (100 - percentage) % of the
    // maximum size, from the first whole line on. The old file stays when that fails.
    // 0 or the failing step's code.
    Status Roll();

  private:
    // Roll with the sidecar lock already held.
    Status RollLocked();

    std::optional<std::string> header_;
    std::atomic<int32_t> maximumSize_;  // set from any thread, read by Write
    int32_t rollPercentage_;
};

}  // namespace kestrel
