#include "foundation/rolling_log_file.h"

#include <algorithm>
#include <optional>

#include "foundation/status.h"
#include "platform/files/file_replace.h"

namespace kestrel {

RollingLogFile::RollingLogFile(const char* path, const char* mode, char delimiter,
                               const char* header, int32_t maximumSize, int32_t rollPercentage)
    : RecordFile(path, mode, delimiter),
      maximumSize_(maximumSize),
      rollPercentage_(std::clamp(rollPercentage, 0, 100)) {
    if (header != nullptr) {
        header_ = header;
    }
}

RollingLogFile::~RollingLogFile() = default;

int32_t RollingLogFile::Write(const char* text) {
    MutexLock threads(mutex_);
    if (!threads.Held()) {
        return status::kKernelCallFailed;
    }
    std::optional<platform::FileLock> processes;
    if (!NativePath().empty()) {
        processes.emplace(NativePath());
    }
    int32_t written = 0;
    if (header_ && Size() < 1) {
        // A file that takes no header takes no text either: reported below.
        (void)AppendRecord(header_->c_str(), written, true);
    }
    Status result = AppendRecord(text, written);
    const int32_t maximum = maximumSize_.load();
    if (result == Status::kOk && maximum > 0 && Size() > maximum) {
        (void)RollLocked();  // the text is written; a failed roll is tried again on the next write
    }
    return result == Status::kOk ? written : Code(result);
}

Status RollingLogFile::Roll() {
    MutexLock threads(mutex_);
    if (!threads.Held()) {
        return Status::kKernelCallFailed;
    }
    std::optional<platform::FileLock> processes;
    if (!NativePath().empty()) {
        processes.emplace(NativePath());
    }
    return RollLocked();
}

Status RollingLogFile::RollLocked() {
    int64_t size = Size();
    if (size <= 0) {
        return Status::kOk;
    }
    int64_t keep = (100 - static_cast<int64_t>(rollPercentage_)) * maximumSize_ / 100;
    OpenLockedFile open(*this, "rt");
    if (open.Stream() == nullptr) {
        return Status::kCannotOpen;
    }
    // The header as the first write of a new log puts it: with a record's line end.
    std::optional<std::string> header;
    if (header_) {
        header = *header_ + Delimiter();
    }
    return CopyTailTo(Path(), std::max<int64_t>(size - keep, 0),
                      header ? header->c_str() : nullptr);
}

}  // namespace kestrel
