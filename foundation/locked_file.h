#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/base_object.h"
#include "foundation/mutex.h"
#include "foundation/status.h"

namespace kestrel {

// A text file that several threads share: a path and a stream, with a re-entrant mutex held
// from Open to Close; every other operation on the stream or the path holds it too. Paths may
// be in Windows or Linux form. Two objects on one path do not exclude each other; processes are
// kept apart by the sidecar lock of each rewrite.
class LockedFile : public BaseObject {
  public:
    // A null mode is the empty text.
    LockedFile(const char* path, const char* mode);
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;
    ~LockedFile() override;

    int32_t ClassId() const override { return class_id::kLockedFile; }
    // Same class id and the same path text, with case.
    bool IsEqual(const BaseObject* other) const override;

    // Valid until the path changes: for the thread that changes it. Others use CurrentPath.
    virtual const char* Path() const;
    // A copy of the path, taken under the lock.
    std::string CurrentPath() const;
    // Bytes in the file, -1 when it does not exist.
    virtual int64_t Size() const;
    // Takes a path whose directory exists: 0, else kNoDirectory and the old path stays.
    virtual Status SetPath(const char* path);
    // Locks the mutex (as long as needed), then opens the stream with `mode` ("t" is ignored). Null
    // when the file cannot be opened or the status word is kConfigMissing (the file is known to be
    // missing); the mutex stays locked either way until Close. A symbolic link, a FIFO or another
    // file that is not plain at the path is refused, as is a file with another hard link when the
    // mode writes (platform::OpenPlainFile).
    virtual std::FILE* Open(const char* mode);
    // Closes the stream when there is one and releases the mutex.
    virtual void Close();
    // Close when `stream` is this object's.
    virtual void CloseIf(std::FILE* stream);
    // Writes `header`, then this open file's lines from `offset` on, to `target`, replacing it
    // atomically (its mode and owner stay; a new file is 0644 less the umask). A cut inside a line
    // drops the rest of that line. kReadFailed when this file is not open, kCannotOpen when the
    // target cannot be written, 0 otherwise.
    virtual Status CopyTailTo(const char* target, int64_t offset, const char* header);
    // Empties the file; an open stream is reopened with its mode. 0.
    virtual Status Truncate();
    // Removes the file (an open stream is closed first): 0, or kCannotRemove.
    virtual Status Delete();
    // Moves the file (an open stream is closed first), copying it when a rename cannot (another
    // file system); the old file goes only once the copy is complete. 0 and the new path, or
    // kCannotMove.
    virtual Status MoveTo(const char* path);

    // The stream between Open and Close, else null.
    std::FILE* Stream() const { return file_; }
    // The path for system calls.
    std::string NativePath() const;
    // The errno of the last open of the stream that failed, 0 when it went through: read between
    // Open and Close.
    int OpenError() const { return openError_.load(std::memory_order_relaxed); }

  protected:
    // Closes the stream without touching the mutex.
    void CloseStream();
    // The stream on the path with `mode`, keeping the failure in openError_.
    std::FILE* OpenStream(const std::string& mode);

    std::FILE* file_ = nullptr;
    std::string path_;
    std::string mode_;
    std::atomic<int> openError_{0};
    mutable Mutex mutex_;
};

// Open and Close of a LockedFile for a scope.
class OpenLockedFile {
  public:
    OpenLockedFile(LockedFile& file, const char* mode) : file_(file), stream_(file.Open(mode)) {}
    OpenLockedFile(const OpenLockedFile&) = delete;
    OpenLockedFile& operator=(const OpenLockedFile&) = delete;
    ~OpenLockedFile() { file_.Close(); }

    std::FILE* Stream() const { return stream_; }

  private:
    LockedFile& file_;
    std::FILE* stream_;
};

}  // namespace kestrel
