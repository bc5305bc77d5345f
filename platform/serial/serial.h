#pragma once

// Serial ports: a tty in raw mode, opened exclusively, with modem-line control and reads and
// writes that never wait past a deadline.
//
// Results are 0 or an errno value; the callers turn them into their own status codes.

#include <termios.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrel::platform {

using SerialClock = std::chrono::steady_clock;

// The device behind a port name. A Windows name "COMn" (any case, also "\\.\COMn") is looked up
// as the platform setting COMn and defaults to /dev/ttyS<n-1>; anything else is a path already.
std::string SerialDevicePath(std::string_view port);

// Line settings: raw 8N1 at `baud`, no hardware or software flow control, modem status ignored.
struct SerialLine {
    int32_t baud = 2400;
};

class SerialDevice {
  public:
    SerialDevice() = default;
    ~SerialDevice();
    SerialDevice(const SerialDevice&) = delete;
    SerialDevice& operator=(const SerialDevice&) = delete;

    // Opens an existing tty for reading and writing, not shared: TIOCEXCL keeps other users
    // out (not root) and an flock keeps out every other Kestrel process, root included. Pending
    // input is dropped. ENOTTY when the path is not a terminal. The line settings found are
    // kept, and Close puts them back.
    [[nodiscard]] int Open(std::string_view port);
    bool IsOpen() const { return fd_ >= 0; }

    // Raw mode is not optional: a fresh tty maps CR to LF and echoes what it receives.
    [[nodiscard]] int SetLine(const SerialLine& line);

    // DTR and RTS. A pseudo-terminal has no modem lines; that is not a failure.
    [[nodiscard]] int SetDtr(bool on);
    [[nodiscard]] int SetRts(bool on);

    // Drops what has been received and not yet read.
    [[nodiscard]] int FlushInput();

    // Writes all of `data` unless `deadline` passes first (ETIMEDOUT).
    [[nodiscard]] int Write(const void* data, std::size_t size, SerialClock::time_point deadline);

    // One byte: 1 when one was read, 0 when none arrived by `deadline`, -errno on failure
    // (-EIO also when the other end has hung up).
    [[nodiscard]] int ReadByte(uint8_t& byte, SerialClock::time_point deadline);

    [[nodiscard]] int Close();
    int Descriptor() const { return fd_; }

  private:
    [[nodiscard]] int SetModemLine(int line, bool on);

    int fd_ = -1;
    termios found_{};
};

}  // namespace kestrel::platform
