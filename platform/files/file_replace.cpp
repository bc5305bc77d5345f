#include "platform/files/file_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/files/unique_fd.h"

namespace kestrel::platform {

std::string DirectoryOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FileErrorText(int error) {
    switch (error) {
        case ELOOP:
            return "it is a symbolic link";
        case ENXIO:
            return "it is not a plain file";
        case EISDIR:
            return "it is a directory";
        case EMLINK:
            return "it has another hard link";
        default:
            return std::strerror(error);
    }
}

bool IsRefusedFile(int error) {
    return error == ELOOP || error == ENXIO || error == EISDIR || error == EMLINK;
}

UniqueFd OpenPlainFile(const std::string& path, int flags, mode_t mode) {
    const bool writes = (flags & O_ACCMODE) != O_RDONLY || (flags & O_CREAT) != 0;
    int openFlags = (flags & ~O_TRUNC) | O_NONBLOCK | O_CLOEXEC | (writes ? O_NOFOLLOW : 0);
    UniqueFd fd(open(path.c_str(), openFlags, mode));
    if (!fd.Valid()) {
        // A FIFO opened to write without a reader answers ENXIO already.
        return fd;
    }
    struct stat st {};
    int error = 0;
    if (fstat(fd.Get(), &st) != 0) {
        error = errno;
    } else if (S_ISDIR(st.st_mode)) {
        error = EISDIR;
    } else if (!S_ISREG(st.st_mode)) {
        error = ENXIO;
    } else if ((flags & O_ACCMODE) != O_RDONLY && st.st_nlink > 1) {
        error = EMLINK;
    } else if ((flags & O_TRUNC) != 0 && (flags & O_ACCMODE) != O_RDONLY &&
               ftruncate(fd.Get(), 0) != 0) {
        error = errno;
    } else if (fcntl(fd.Get(), F_SETFL, fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK) != 0) {
        error = errno;
    }
    if (error != 0) {
        fd.Reset();
        errno = error;
    }
    return fd;
}

std::FILE* OpenPlainStream(const std::string& path, const std::string& mode) {
    std::string plain;
    for (char c : mode) {
        if (c != 't' && c != 'e' && c != 'b') {
            plain += c;
        }
    }
    int flags = 0;
    if (plain == "r") {
        flags = O_RDONLY;
    } else if (plain == "r+") {
        flags = O_RDWR;
    } else if (plain == "w") {
        flags = O_WRONLY | O_CREAT | O_TRUNC;
    } else if (plain == "w+") {
        flags = O_RDWR | O_CREAT | O_TRUNC;
    } else if (plain == "a") {
        flags = O_WRONLY | O_CREAT | O_APPEND;
    } else if (plain == "a+") {
        flags = O_RDWR | O_CREAT | O_APPEND;
    } else {
        errno = EINVAL;
        return nullptr;
    }
    UniqueFd fd = OpenPlainFile(path, flags, 0644);
    if (!fd.Valid()) {
        return nullptr;
    }
    std::FILE* stream = fdopen(fd.Get(), plain.c_str());
    if (stream != nullptr) {
        (void)fd.Release();  // the stream closes it now
    }
    return stream;
}

namespace {

bool WriteAll(int fd, const std::string& text) {
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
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

constexpr std::size_t kRandomPart = 6;  // as mkstemp's XXXXXX

bool IsRandomPart(std::string_view text) {
    return text.size() == kRandomPart && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
           });
}

// Creates "<prefix>XXXXXX" exclusively with `mode` (less the umask) and holds an exclusive
// flock on it while it is written: that lock is how a later rewrite tells a live writer's
// temporary from the leftover of a killed one. The descriptor, or none (errno says why).
UniqueFd CreateTemporary(const std::string& prefix, mode_t mode, std::string& name) {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[kRandomPart];
        if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
            return UniqueFd();
        }
        name = prefix;
        for (unsigned char byte : random) {
            name += kLetters[byte % (sizeof kLetters - 1)];
        }
        UniqueFd fd(open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
        if (!fd.Valid()) {
            if (errno == EEXIST) {
                continue;
            }
            return UniqueFd();
        }
        while (flock(fd.Get(), LOCK_EX) != 0) {
            if (errno != EINTR) {
                int error = errno;
                unlink(name.c_str());
                errno = error;
                return UniqueFd();  // closed keeping errno
            }
        }
        // A cleaner may have taken it for dead between open and flock: then it is gone.
        struct stat st {};
        if (fstat(fd.Get(), &st) == 0 && st.st_nlink > 0) {
            return fd;
        }
    }
    errno = EEXIST;
    return UniqueFd();
}

// Removes the temporaries "<prefix>XXXXXX" in `directory` whose writer died (kill -9 in the
// middle of a rewrite): a full copy of the file, which may hold a password. A temporary whose
// lock is held belongs to a writer still at work and stays.
void RemoveDeadTemporaries(const std::string& directory, const std::string& prefix) {
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr) {
        return;
    }
    while (dirent* entry = readdir(dir)) {
        std::string_view name = entry->d_name;
        if (!name.starts_with(prefix) || !IsRandomPart(name.substr(prefix.size()))) {
            continue;
        }
        UniqueFd fd(
            openat(dirfd(dir), entry->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        if (!fd.Valid()) {
            continue;
        }
        struct stat held {};
        struct stat named {};
        if (flock(fd.Get(), LOCK_EX | LOCK_NB) == 0 && fstat(fd.Get(), &held) == 0 &&
            S_ISREG(held.st_mode) &&
            fstatat(dirfd(dir), entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_ino == held.st_ino && named.st_dev == held.st_dev) {
            unlinkat(dirfd(dir), entry->d_name, 0);
        }
    }
    closedir(dir);
}

// The rename is durable only once the directory is on disk too.
void SyncDirectory(const std::string& directory) {
    UniqueFd fd(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Valid()) {
        fsync(fd.Get());
    }
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::string& text) {
    UniqueFd fd = OpenPlainFile(path, O_RDONLY);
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
    text = std::move(content);
    return true;
}

bool ReplaceFile(const std::string& path, const std::string& text, mode_t newFileMode) {
    std::string directory = DirectoryOf(path);
    std::string prefix = "." + BaseName(path) + ".";
    RemoveDeadTemporaries(directory, prefix);
    // The file itself, never what a link there points to: a planted link would hand the new
    // file to the target's owner. Such a file is refused (the rename would only replace the link,
    // but whoever planted it meant another file).
    struct stat old {};
    bool existed = lstat(path.c_str(), &old) == 0;
    if (existed && S_ISLNK(old.st_mode)) {
        errno = ELOOP;
        return false;
    }
    if (existed && !S_ISREG(old.st_mode)) {
        errno = S_ISDIR(old.st_mode) ? EISDIR : ENXIO;
        return false;
    }
    // A file with another hard link is as much the other name's as ours: whoever linked it
    // there chose its owner and mode. The new file is made as a new one, for the owner of the
    // directory it lies in.
    struct stat owner {};
    const bool linked = existed && old.st_nlink > 1;
    if (linked) {
        if (stat(directory.c_str(), &owner) != 0) {
            return false;
        }
        existed = false;
    }
    std::string temp;
    // A new file is made `newFileMode` by the kernel, which takes the umask off: the umask is the
    // process's and is never touched here. An old file's mode is set on the descriptor.
    UniqueFd fd = CreateTemporary(directory + "/" + prefix, existed ? 0600 : newFileMode, temp);
    if (!fd.Valid()) {
        return false;
    }
    bool ok = true;
    if (linked) {
        struct stat made {};
        ok = fstat(fd.Get(), &made) == 0;
        if (ok && (made.st_uid != owner.st_uid || made.st_gid != owner.st_gid)) {
            ok = fchown(fd.Get(), owner.st_uid, owner.st_gid) == 0;
        }
    }
    if (existed) {
        // Owner first: a change of owner clears the set-id bits that the mode then restores.
        // An owner this process cannot give back leaves the file as it is.
        struct stat made {};
        ok = fstat(fd.Get(), &made) == 0;
        if (ok && (made.st_uid != old.st_uid || made.st_gid != old.st_gid)) {
            ok = fchown(fd.Get(), old.st_uid, old.st_gid) == 0;
        }
        ok = ok && fchmod(fd.Get(), old.st_mode & 07777) == 0;
    }
    ok = ok && WriteAll(fd.Get(), text) && fsync(fd.Get()) == 0;
    if (ok && rename(temp.c_str(), path.c_str()) == 0) {
        fd.Reset();  // only now: the lock tells a cleaner that this temporary is alive
        SyncDirectory(directory);
        return true;
    }
    int error = errno;
    unlink(temp.c_str());
    fd.Reset();
    errno = error;
    return false;
}

FileLock::FileLock(const std::string& path) : path_(path + ".lock") {
    // Not through a link: as root that would create a file wherever the link points.
    fd_ = OpenPlainFile(path_, O_RDONLY | O_CREAT | O_NOFOLLOW, 0644);
    if (!fd_.Valid()) {
        error_ = errno;
        return;
    }
    while (flock(fd_.Get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            error_ = errno;
            fd_.Reset();
            return;
        }
    }
}

FileLock::~FileLock() {
    if (fd_.Valid()) {
        // Explicitly: a child forked meanwhile shares the descriptor and would keep the lock.
        while (flock(fd_.Get(), LOCK_UN) != 0 && errno == EINTR) {
        }
    }
}

}  // namespace kestrel::platform
