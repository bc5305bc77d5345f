#pragma once

// Whole-file reads and atomic rewrites of files that several processes share.

#include <sys/types.h>

#include <cstdio>
#include <string>

#include "platform/files/unique_fd.h"

namespace kestrel::platform {

// The directory part of `path`: "." when it has none, "/" for a file at the root.
std::string DirectoryOf(const std::string& path);

// The last part of `path`.
std::string BaseName(const std::string& path);

// Why a file operation failed, for a note: the system's text of `error`, but the refusals of
// OpenPlainFile in words of their own ("it is a symbolic link", "it is not a plain file", "it has
// another hard link").
std::string FileErrorText(int error);

// Whether `error` is one of OpenPlainFile's refusals of what lies at a path (a link, a FIFO, a
// directory, a file with another hard link), rather than a failure of the file system.
bool IsRefusedFile(int error);

// Opens a file of this system's own with `flags` (open(2); close-on-exec is added), so that
// nothing planted at the path can hang or mislead the program: the open never blocks (a FIFO
// there would wait for a writer for good), what is not a plain file is refused (ENXIO, EISDIR
// for a directory), and a file opened to write or create is never reached through a symbolic
// link (ELOOP) nor written when it has another hard link (EMLINK: it is also someone else's
// file). O_TRUNC empties the file only once it has passed. Reads follow links unless `flags`
// holds O_NOFOLLOW. None on failure, errno saying why.
UniqueFd OpenPlainFile(const std::string& path, int flags, mode_t mode = 0644);

// OpenPlainFile as a stdio stream, `mode` one of "r", "r+", "w", "w+", "a", "a+" (a "t" or "e"
// in it is ignored). Null on failure, errno saying why.
std::FILE* OpenPlainStream(const std::string& path, const std::string& mode);

// Reads the whole file; false when it cannot be opened or read. Opened with OpenPlainFile: a
// FIFO or a directory there is refused, not waited on.
[[nodiscard]] bool ReadWholeFile(const std::string& path, std::string& text);

// Replaces the file's content atomically: a temporary file in the same directory
// (".<name>.XXXXXX", locked while it is written) is written, flushed to disk and renamed over
// the file, and the directory is flushed. The file keeps its mode and owner (a new file gets
// `newFileMode` less the umask); when its owner cannot be kept, nothing changes. On failure the old
// file is untouched and no temporary file is left. Temporaries that killed writers left are
// removed. A file that is a symbolic link is refused (false, errno ELOOP): neither the link nor its
// target changes; so is one that is not a plain file (ENXIO, EISDIR). A file with another hard
// link is replaced by a new file (`newFileMode`) of the directory's owner, never the link's.
[[nodiscard]] bool ReplaceFile(const std::string& path, const std::string& text,
                               mode_t newFileMode = 0644);

// An exclusive advisory lock on "<path>.lock", held for the object's life. Every process that
// rewrites the file takes it, so read-modify-write cycles never interleave. A lock file that is
// a symbolic link or not a plain file (a FIFO) is refused as OpenPlainFile refuses it: the lock is
// then not taken, and Error says why.
class FileLock {
  public:
    explicit FileLock(const std::string& path);
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

    bool Locked() const { return fd_.Valid(); }
    // The lock file's path.
    const std::string& Path() const { return path_; }
    // The errno of the failure when the lock was not taken, else 0.
    int Error() const { return error_; }

  private:
    std::string path_;
    UniqueFd fd_;
    int error_ = 0;
};

}  // namespace kestrel::platform
