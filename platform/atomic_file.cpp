/*
 * Rewrites a file by building a full copy beside it and renaming that over the original, so
 * whoever opens the path finds either the old content or the new. ReplaceFile depends on its
 * order: temporary file, mode and owner, content, flush, fsync, rename, directory fsync. It does
 * not take a FileLock itself; a caller that reads before it rewrites must hold one around both
 * steps.
 */
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kestrel::platform {

namespace {

// Makes the rename durable: the fsync of a file covers its content, not the directory entry that
// names it.
int SyncDirectory(const std::string& directory) {
    int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    int result = fsync(fd) == 0 ? 0 : errno;
    close(fd);
    // Some file systems cannot sync a directory; the rename itself has happened.
    return result == EINVAL ? 0 : result;
}

}  // namespace

FileLock::FileLock(const std::string& path) {
    if (path.empty()) {
        errno = ENOENT;
        return;
    }
    // The lock sits on a sidecar because each rename gives `path` a new inode; a flock on the old
    // inode would not exclude a process that opened the new one.
    std::string lockPath = path + ".lock";
    fd_ = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        return;
    }
    while (flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) {
            // close may overwrite errno, which the caller reads when Held() is false.
            int saved = errno;
            close(fd_);
            fd_ = -1;
            errno = saved;
            return;
        }
    }
}

FileLock::~FileLock() {
    if (fd_ >= 0) {
        close(fd_);  // releases the flock
    }
}

std::string DirectoryOf(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

int ReplaceFile(const std::string& path, const std::function<bool(std::FILE*)>& write,
                mode_t newMode) {
    std::string directory = DirectoryOf(path);
    // Without a slash, npos + 1 wraps to 0 and the whole path is the name.
    std::string name = path.substr(path.find_last_of('/') + 1);
    std::string temp = (directory == "/" ? "" : directory) + "/." + name + ".XXXXXX";
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    auto fail = [&](int error) {
        unlink(temp.c_str());
        return error != 0 ? error : EIO;
    };

    struct stat old {};
    if (stat(path.c_str(), &old) == 0) {
        // Same mode and owner as the file being replaced; fchown may be refused to a
        // non-owner, which then leaves the file ours, never wider.
        if (fchmod(fd, old.st_mode & 07777) != 0) {
            int error = errno;
            close(fd);
            return fail(error);
        }
        if ((old.st_uid != geteuid() || old.st_gid != getegid()) &&
            fchown(fd, old.st_uid, old.st_gid) != 0) {
            // Not permitted: the copy stays ours with the same mode bits.
        }
    } else if (fchmod(fd, newMode & 0777 & ~0002) != 0) {
        int error = errno;
        close(fd);
        return fail(error);
    }

    std::FILE* stream = fdopen(fd, "w");
    if (stream == nullptr) {
        int error = errno;
        close(fd);
        return fail(error);
    }
    // Cleared so that a `write` that returns false without an errno leaves 0, which `fail` turns
    // into EIO.
    errno = 0;
    bool written = write(stream);
    int error = errno;
    if (written && std::fflush(stream) != 0) {
        written = false;
        error = errno;
    }
    if (written && std::ferror(stream)) {
        written = false;
        error = error != 0 ? error : EIO;
    }
    // The content must reach the disk before the rename, or a crash could leave the new name on an
    // incomplete file.
    if (written && fsync(fileno(stream)) != 0) {
        written = false;
        error = errno;
    }
    // Runs after a failure too, since it frees the stream and closes fd; the earlier error is then
    // the one kept.
    if (std::fclose(stream) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written) {
        return fail(error);
    }
    if (rename(temp.c_str(), path.c_str()) != 0) {
        return fail(errno);
    }
    return SyncDirectory(directory);
}

int ReplaceFileContent(const std::string& path, std::string_view content, mode_t newMode) {
    return ReplaceFile(
        path,
        [content](std::FILE* stream) {
            return std::fwrite(content.data(), 1, content.size(), stream) == content.size();
        },
        newMode);
}

}  // namespace kestrel::platform
