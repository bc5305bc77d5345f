#include "foundation/locked_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "foundation/status.h"
#include "platform/config/path.h"
#include "platform/files/file_replace.h"

namespace kestrel {

namespace {

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Appends the rest of `from` to `text`; false on a read error.
bool ReadRest(std::FILE* from, std::string& text) {
    char buffer[8192];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, from)) > 0) {
        text.append(buffer, got);
    }
    return !std::ferror(from);
}

}  // namespace

LockedFile::LockedFile(const char* path, const char* mode)
    : path_(path != nullptr ? path : ""), mode_(mode != nullptr ? mode : "") {}

LockedFile::~LockedFile() {
    CloseStream();
}

bool LockedFile::IsEqual(const BaseObject* other) const {
    if (other == nullptr || other->ClassId() != ClassId()) {
        return false;
    }
    const auto* file = dynamic_cast<const LockedFile*>(other);
    return file != nullptr && file->path_ == path_;
}

const char* LockedFile::Path() const {
    return path_.c_str();
}

std::string LockedFile::CurrentPath() const {
    MutexLock hold(mutex_);
    return hold.Held() ? path_ : std::string();
}

std::string LockedFile::NativePath() const {
    MutexLock hold(mutex_);
    return hold.Held() ? platform::NativePath(path_) : std::string();
}

int64_t LockedFile::Size() const {
    struct stat st {};
    std::string native = NativePath();
    if (native.empty() || stat(native.c_str(), &st) != 0) {
        return -1;
    }
    return st.st_size;
}

Status LockedFile::SetPath(const char* path) {
    if (path == nullptr) {
        return Status::kNoDirectory;
    }
    std::string_view text(path);
    std::size_t slash = text.find_last_of("\\/");
    if (slash == std::string_view::npos) {
        return Status::kNoDirectory;
    }
    // A root ("\", "/", "C:\") keeps its separator; any other directory loses it.
    bool root = slash == 0 || (slash == 2 && text[1] == ':');
    std::string directory(text.substr(0, root ? slash + 1 : slash));
    if (!IsDirectory(platform::NativePath(directory))) {
        return Status::kNoDirectory;
    }
    MutexLock hold(mutex_);
    if (!hold.Held()) {
        return Status::kNoDirectory;
    }
    path_ = path;
    return Status::kOk;
}

std::FILE* LockedFile::Open(const char* mode) {
    // A second try takes a mutex whose owner ended holding it, as MutexLock does.
    if (mutex_.Lock() != Status::kOk && mutex_.Lock() != Status::kOk) {
        return nullptr;  // not held: the stream is not this thread's to touch
    }
    if (status_ == status::kConfigMissing) {
        return nullptr;
    }
    CloseStream();
    mode_ = mode != nullptr ? mode : "";
    file_ = OpenStream(mode_);
    return file_;
}

std::FILE* LockedFile::OpenStream(const std::string& mode) {
    std::string native = NativePath();
    errno = ENOENT;
    // Never through a planted link or FIFO: a log is appended to by root as well.
    std::FILE* stream = native.empty() ? nullptr : platform::OpenPlainStream(native, mode);
    openError_ = stream != nullptr ? 0 : errno;
    return stream;
}

void LockedFile::CloseStream() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

void LockedFile::Close() {
    // Held again for the close itself: a thread whose Open did not get the lock waits for it
    // instead of closing another thread's stream, and its release of Open's hold just fails.
    MutexLock hold(mutex_);
    if (!hold.Held()) {
        return;
    }
    CloseStream();
    (void)mutex_.Release();  // fails only for a thread that does not hold it
}

void LockedFile::CloseIf(std::FILE* stream) {
    MutexLock hold(mutex_);
    if (hold.Held() && stream != nullptr && stream == file_) {
        Close();
    }
}

Status LockedFile::CopyTailTo(const char* target, int64_t offset, const char* header) {
    MutexLock hold(mutex_);
    if (!hold.Held() || file_ == nullptr) {
        return Status::kReadFailed;
    }
    std::string native = target != nullptr ? platform::NativePath(target) : std::string();
    if (native.empty()) {
        return Status::kCannotOpen;
    }
    if (offset < 0) {
        offset = 0;
    }
    // A cut right after a line end keeps the next line: only a partial line is dropped.
    bool dropPartial = false;
    if (offset > 0) {
        if (fseeko(file_, offset - 1, SEEK_SET) != 0) {
            return Status::kReadFailed;
        }
        dropPartial = std::fgetc(file_) != '\n';
    } else if (fseeko(file_, 0, SEEK_SET) != 0) {
        return Status::kReadFailed;
    }
    if (dropPartial) {
        char* rest = nullptr;
        std::size_t capacity = 0;
        // At the end there is nothing to drop; a read error shows again in ReadRest.
        const ssize_t dropped = getline(&rest, &capacity, file_);
        (void)dropped;
        std::free(rest);
    }
    std::string copy = header != nullptr ? header : "";
    if (!ReadRest(file_, copy)) {
        return Status::kReadFailed;
    }
    return platform::ReplaceFile(native, copy) ? Status::kOk : Status::kCannotOpen;
}

Status LockedFile::Truncate() {
    MutexLock hold(mutex_);
    if (!hold.Held()) {
        return Status::kCannotOpen;
    }
    bool wasOpen = file_ != nullptr;
    CloseStream();
    if (std::FILE* empty = OpenStream("w")) {
        std::fclose(empty);
    }
    if (wasOpen) {
        file_ = OpenStream(mode_);
    }
    return Status::kOk;
}

Status LockedFile::Delete() {
    MutexLock hold(mutex_);
    if (!hold.Held()) {
        return Status::kCannotRemove;
    }
    CloseStream();
    std::string native = NativePath();
    return !native.empty() && std::remove(native.c_str()) == 0 ? Status::kOk
                                                               : Status::kCannotRemove;
}

Status LockedFile::MoveTo(const char* path) {
    MutexLock hold(mutex_);
    if (!hold.Held()) {
        return Status::kCannotMove;
    }
    CloseStream();
    std::string from = NativePath();
    std::string to = path != nullptr ? platform::NativePath(path) : std::string();
    if (from.empty() || to.empty()) {
        return Status::kCannotMove;
    }
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        // Another file system: copy, and let the old file go only once the copy is whole.
        std::string content;
        if (!platform::ReadWholeFile(from, content) || !platform::ReplaceFile(to, content)) {
            return Status::kCannotMove;
        }
        std::remove(from.c_str());
    }
    // The directory exists: the file is there now.
    path_ = path;
    return Status::kOk;
}

}  // namespace kestrel
