#pragma once

// Safe rewriting of files that several processes share (the registry, KESTREL.INI, the logs).

#include <sys/types.h>

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace kestrel::platform {

// An exclusive flock on the sidecar file "<path>.lock", held for the life of the object.
// Every process that rewrites `path` takes it around its read-modify-write.
class FileLock {
  public:
    explicit FileLock(const std::string& path);
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

    // False when the lock file could not be opened or locked (errno tells why).
    bool Held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

// Replaces the file at `path` with what `write` puts into a fresh stream: a temporary file from
// mkstemp in the same directory, written, flushed, fsynced and renamed over `path`, then the
// directory fsynced. The new file keeps the mode and owner of the one it replaces (`newMode`
// when there was none). `write` returns false to abandon the rewrite. On any failure the old
// file stays as it was and no temporary file is left behind. Returns 0 or an errno value.
// The caller holds the FileLock when the new content depends on the old.
int ReplaceFile(const std::string& path, const std::function<bool(std::FILE*)>& write,
                mode_t newMode = 0644);

// ReplaceFile with a fixed content.
int ReplaceFileContent(const std::string& path, std::string_view content, mode_t newMode = 0644);

// The directory part of a path ("." when there is none; "/" for a file in the root).
std::string DirectoryOf(const std::string& path);

}  // namespace kestrel::platform
