#include "platform/serial/serial.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

#include "platform/config/settings.h"
#include "platform/config/text.h"
#include "platform/files/unique_fd.h"

namespace kestrel::platform {

namespace {

// Windows accepts port numbers 1 to 256.
constexpr int kMaxComPort = 256;

// The n of "COMn", or 0 when `port` is not such a name.
int ComPortNumber(std::string_view port) {
    if (port.size() > 4 && (port.substr(0, 4) == "\\\\.\\" || port.substr(0, 4) == "//./")) {
        port.remove_prefix(4);
    }
    if (port.size() < 4 || !EqualsNoCase(port.substr(0, 3), "COM") || port[3] == '0') {
        return 0;
    }
    int number = 0;
    for (char c : port.substr(3)) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return 0;
        }
        number = number * 10 + (c - '0');
        if (number > kMaxComPort) {
            return 0;
        }
    }
    return number;
}

bool SpeedFor(int32_t baud, speed_t& speed) {
    static constexpr struct {
        int32_t baud;
        speed_t speed;
    } kSpeeds[] = {{1200, B1200},   {2400, B2400},   {4800, B4800},   {9600, B9600},
                   {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}};
    for (const auto& entry : kSpeeds) {
        if (entry.baud == baud) {
            speed = entry.speed;
            return true;
        }
    }
    return false;
}

// Milliseconds until `deadline`, rounded up so that a wait never ends early; 0 once passed.
int MillisecondsUntil(SerialClock::time_point deadline) {
    auto left = deadline - SerialClock::now();
    if (left <= SerialClock::duration::zero()) {
        return 0;
    }
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms > 60000 ? 60000 : static_cast<int>(ms);
}

}  // namespace

std::string SerialDevicePath(std::string_view port) {
    int number = ComPortNumber(port);
    if (number == 0) {
        return std::string(port);
    }
    return Setting("COM" + std::to_string(number), "/dev/ttyS" + std::to_string(number - 1));
}

SerialDevice::~SerialDevice() {
    (void)Close();  // nothing to do about a close that fails in a destructor
}

int SerialDevice::Open(std::string_view port) {
    if (IsOpen()) {
        return EBUSY;
    }
    std::string path = SerialDevicePath(port);
    if (path.empty()) {
        return ENOENT;
    }
    // Non-blocking for good: every wait below is a poll with a deadline, so neither a missing
    // carrier nor a full output queue can hang the caller.
    UniqueFd fd(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.Valid()) {
        return errno;
    }
    termios settings{};
    if (tcgetattr(fd.Get(), &settings) != 0) {
        return ENOTTY;
    }
    if (flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        return errno == EWOULDBLOCK ? EBUSY : errno;
    }
    ioctl(fd.Get(), TIOCEXCL);
    // Input only: on a pseudo-terminal an output flush also drops what the other end has not
    // read yet, such as the last command of the previous user.
    tcflush(fd.Get(), TCIFLUSH);
    fd_ = fd.Release();
    found_ = settings;
    return 0;
}

int SerialDevice::SetLine(const SerialLine& line) {
    speed_t speed = B0;
    if (!SpeedFor(line.baud, speed)) {
        return EINVAL;
    }
    termios settings{};
    if (tcgetattr(fd_, &settings) != 0) {
        return errno;
    }
    cfmakeraw(&settings);
    cfsetispeed(&settings, speed);
    cfsetospeed(&settings, speed);
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // VMIN 0 would make an empty read return 0, which must stay the sign of a hang-up.
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    return tcsetattr(fd_, TCSANOW, &settings) == 0 ? 0 : errno;
}

int SerialDevice::SetModemLine(int line, bool on) {
    if (ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &line) == 0 || errno == ENOTTY) {
        return 0;
    }
    return errno;
}

int SerialDevice::SetDtr(bool on) {
    return SetModemLine(TIOCM_DTR, on);
}

int SerialDevice::SetRts(bool on) {
    return SetModemLine(TIOCM_RTS, on);
}

int SerialDevice::FlushInput() {
    return tcflush(fd_, TCIFLUSH) == 0 ? 0 : errno;
}

int SerialDevice::Write(const void* data, std::size_t size, SerialClock::time_point deadline) {
    if (!IsOpen()) {
        return EBADF;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        ssize_t written = write(fd_, bytes, size);
        if (written > 0) {
            bytes += written;
            size -= static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno != EAGAIN && errno != EINTR) {
            return errno;
        }
        int wait = MillisecondsUntil(deadline);
        if (wait == 0) {
            return ETIMEDOUT;
        }
        pollfd waiting{fd_, POLLOUT, 0};
        if (poll(&waiting, 1, wait) < 0 && errno != EINTR) {
            return errno;
        }
        if ((waiting.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            return EIO;
        }
    }
    return 0;
}

int SerialDevice::ReadByte(uint8_t& byte, SerialClock::time_point deadline) {
    if (!IsOpen()) {
        return -EBADF;
    }
    for (;;) {
        ssize_t got = read(fd_, &byte, 1);
        if (got == 1) {
            return 1;
        }
        if (got == 0) {
            return -EIO;
        }
        if (errno != EAGAIN && errno != EINTR) {
            return -errno;
        }
        int wait = MillisecondsUntil(deadline);
        if (wait == 0) {
            return 0;
        }
        pollfd waiting{fd_, POLLIN, 0};
        int ready = poll(&waiting, 1, wait);
        if (ready < 0 && errno != EINTR) {
            return -errno;
        }
        if (ready > 0 && (waiting.revents & POLLIN) == 0) {
            return -EIO;
        }
    }
}

int SerialDevice::Close() {
    if (!IsOpen()) {
        return 0;
    }
    // The next user finds the line as we found it. Now, not after draining: output that a
    // silent device never takes must not hold the close.
    tcsetattr(fd_, TCSANOW, &found_);
    ioctl(fd_, TIOCNXCL);
    int fd = fd_;
    fd_ = -1;
    return close(fd) == 0 ? 0 : errno;
}

}  // namespace kestrel::platform
