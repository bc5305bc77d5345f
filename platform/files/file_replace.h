#pragma once

// Whole-file reads and atomic rewrites of files that several processes share.

#include <sys/types.h>

#include <string>

#include "platform/files/unique_fd.h"

namespace kestrel::platform {

// The directory part of `path`: "." when it has none, "/" for a file at the root.
std::string DirectoryOf(const std::string& path);

// The last part of `path`.
std::string BaseName(const std::string& path);

// Why a file operation failed, for a note: the system's text of `error`, but "it is a symbolic
// link" for the refusal of a link (ELOOP).
std::string FileErrorText(int error);

// Reads the whole file; false when it cannot be opened or read.
[[nodiscard]] bool ReadWholeFile(const std::string& path, std::string& text);

// Replaces the file's content atomically: a temporary file in the same directory
// (".<name>.XXXXXX", locked while it is written) is written, flushed to disk and renamed over
// the file, and the directory is flushed. The file keeps its mode and owner (a new file gets
// `newFileMode` less the umask); when its owner cannot be kept, nothing changes. On failure the old
// file is untouched and no temporary file is left. Temporaries that killed writers left are
// removed. A file that is a symbolic link is refused (false, errno ELOOP): neither the link nor its
// target changes.
[[nodiscard]] bool ReplaceFile(const std::string& path, const std::string& text,
                               mode_t newFileMode = 0644);

// An exclusive advisory lock on "<path>.lock", held for the object's life. Every process that
// rewrites the file takes it, so read-modify-write cycles never interleave. A lock file that is
// a symbolic link is not followed: the lock is then not taken (ELOOP).
class FileLock {
  public:
    explicit FileLock(const std::string& path);
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

    bool Locked() const { return fd_.Valid(); }

  private:
    UniqueFd fd_;
};

}  // namespace kestrel::platform
