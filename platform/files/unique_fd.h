#pragma once

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace kestrel::platform {

// Owns one file descriptor and closes it when it goes: every early return closes it once.
// -1 holds none.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            Reset(other.Release());
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { Reset(); }

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    // Gives the descriptor up without closing it.
    int Release() { return std::exchange(fd_, -1); }
    // Closes the held descriptor (errno kept) and holds `fd`.
    void Reset(int fd = -1) {
        int old = std::exchange(fd_, fd);
        if (old >= 0 && old != fd) {
            int saved = errno;
            ::close(old);
            errno = saved;
        }
    }
    // Closes now, for callers that must see close fail (a write that did not reach the file):
    // 0, or the errno of close. 0 when nothing is held.
    int Close() {
        int old = Release();
        if (old < 0) {
            return 0;
        }
        return ::close(old) == 0 ? 0 : errno;
    }

  private:
    int fd_ = -1;
};

}  // namespace kestrel::platform
