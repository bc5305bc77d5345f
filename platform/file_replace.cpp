/*
 * Reads whole files and rewrites them through a temporary that is renamed over the target, so
 * whoever opens the path gets the old content or the new, not a mixture. ReplaceFile takes no lock
 * itself: a read-modify-write cycle needs a FileLock held from before ReadWholeFile until
 * ReplaceFile returns. The lock lies on a separate ".lock" file because each rename puts a new
 * inode at the path.
 */
#include "platform/file_replace.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/unique_fd.h"

namespace kestrel::platform {

namespace {

std::string DirectoryOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool WriteAll(int fd, const std::string& text) {
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        // A write may take fewer bytes than asked; the loop goes on with the rest.
        ssize_t written = write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::string& text) {
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid()) {
        return false;
    }
    std::string content;
    char buffer[8192];
    for (;;) {
        ssize_t got = read(fd.Get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (got == 0) {
            break;
        }
        content.append(buffer, static_cast<std::size_t>(got));
    }
    // Assigned only at end of file, so a failed read leaves the caller's `text` as it was.
    text = std::move(content);
    return true;
}

bool ReplaceFile(const std::string& path, const std::string& text) {
    std::string base = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    // In the target's own directory, since rename cannot cross file systems: "/etc/a.conf" gives
    // "/etc/.a.conf.XXXXXX". mkostemp then fills in the X's in place.
    std::string temp = DirectoryOf(path) + "/." + base + ".XXXXXX";
    UniqueFd fd(mkostemp(temp.data(), O_CLOEXEC));
    if (!fd.Valid()) {
        return false;
    }
    struct stat old {};
    bool ok = true;
    if (stat(path.c_str(), &old) == 0) {
        // Keep what the file was: its mode and, where we may, its owner.
        ok = fchmod(fd.Get(), old.st_mode & 07777) == 0;
        if (ok && (old.st_uid != geteuid() || old.st_gid != getegid())) {
            (void)!fchown(fd.Get(), old.st_uid, old.st_gid);
        }
    } else {
        mode_t mask = umask(0);
        umask(mask);
        // mkostemp made the file 0600; a umask of 027 gives 0640 here.
        ok = fchmod(fd.Get(), 0644 & ~mask) == 0;
    }
    // Flushed before the rename, so the name does not come to stand for data still unwritten.
    ok = ok && WriteAll(fd.Get(), text) && fsync(fd.Get()) == 0;
    // Close stands first so that it runs even when `ok` is already false.
    ok = fd.Close() == 0 && ok;
    if (ok && rename(temp.c_str(), path.c_str()) == 0) {
        return true;
    }
    unlink(temp.c_str());
    return false;
}

FileLock::FileLock(const std::string& path) {
    std::string lockPath = path + ".lock";
    fd_.Reset(open(lockPath.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644));
    if (!fd_.Valid()) {
        return;
    }
    while (flock(fd_.Get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            // An empty descriptor means no lock, which the destructor relies on.
            fd_.Reset();
            return;
        }
    }
}

// The lock file stays: unlinking it would let a waiter on the old inode and a newcomer on a fresh
// one both hold the lock.
FileLock::~FileLock() {
    if (fd_.Valid()) {
        flock(fd_.Get(), LOCK_UN);
    }
}

}  // namespace kestrel::platform
