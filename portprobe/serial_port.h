#pragma once

// The serial side of the probe: the port it holds open for one session and the four primitives
// it speaks through.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/serial/serial.h"

namespace kestrel {

// The probe's delays. The defaults are the probe's behaviour; tests of the decision logic shrink
// them.
struct ProbeTimings {
    int32_t openSettleMs = 40;     // after the open, before the line is set
    int32_t commandDelayMs = 100;  // before each command
    int32_t byteGapMs = 40;        // between the bytes of one command
    int32_t byteWriteMs = 10;      // write time-out of one byte
    int32_t replyDelayMs = 40;     // before a reply is read
    int32_t bytePollMs = 10;       // read time-out of one byte
    int32_t idleStepMs = 40;       // pause after an empty poll; these pauses add up to the time-out
    int32_t replyTimeoutMs = 4000;
};

// Line modes: the RTS line on (0) or off (1).
inline constexpr int32_t kLineModeRtsOn = 0;
inline constexpr int32_t kLineModeRtsOff = 1;

// Status kCannotOpen when the port cannot be opened, otherwise 0. Failures to set the line are not
// reported: a port that opened is probed as it is.
[[nodiscard]] int32_t OpenSerialPort(std::string_view name, int32_t lineMode,
                                     const ProbeTimings& timings, platform::SerialDevice& device);

// Waits, drops any unread input (a late answer to the previous command must not pass for the
// answer to this one), then writes `text` a byte at a time. kWriteFailed when a write fails.
[[nodiscard]] int32_t WriteCommand(std::string_view text, platform::SerialDevice& device,
                                   const ProbeTimings& timings);

// One reply line, ended by CR; LF is skipped. `reply` keeps the first `capacity` bytes and `count`
// counts them all. 0 at the CR, kReadFailed when the read fails, kTimeout when the idle pauses add
// up to the time-out or when the line has not ended by a wall-clock limit (the longest a silent
// line would take), so that a stream without CR ends too.
[[nodiscard]] int32_t ReadReply(platform::SerialDevice& device, std::size_t capacity,
                                const ProbeTimings& timings, std::string& reply,
                                std::size_t& count);

// kCloseFailed when the close fails.
[[nodiscard]] int32_t CloseSerialPort(platform::SerialDevice& device);

// The port of one probe session: opened by the constructor, closed by the destructor.
class SerialPort {
  public:
    SerialPort(std::string_view name, int32_t lineMode, const ProbeTimings& timings);
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    bool IsOpen() const { return open_; }
    // 0 while nothing failed; otherwise the first failure.
    [[nodiscard]] int32_t ErrorCode() const { return errorCode_; }
    void Fail(int32_t code);

    platform::SerialDevice& Device() { return device_; }
    const ProbeTimings& Timings() const { return timings_; }

  private:
    bool open_ = false;
    int32_t errorCode_ = 0;
    platform::SerialDevice device_;
    ProbeTimings timings_;
};

}  // namespace kestrel
