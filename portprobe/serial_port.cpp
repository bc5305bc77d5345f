/*
 * Carries a slow, byte-by-byte command exchange over a serial device, with pauses taken from
 * ProbeTimings. A SerialPort opens the device and holds it with the first error of the session;
 * WriteCommand and ReadReply then work on that device, a command first and its reply after it.
 * They return status codes and leave it to their caller to record them with Fail.
 */
#include "portprobe/serial_port.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "foundation/status.h"

namespace kestrel {

namespace {

constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint8_t kLineFeed = 0x0A;
constexpr int32_t kBaud = 2400;

// Zero or negative delays return at once, which lets shrunken timings skip the pauses.
void SleepMs(int32_t ms) {
    if (ms > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
}

std::chrono::milliseconds Ms(int32_t ms) {
    return std::chrono::milliseconds(ms > 0 ? ms : 0);
}

}  // namespace

int32_t OpenSerialPort(std::string_view name, int32_t lineMode, const ProbeTimings& timings,
                       platform::SerialDevice& device) {
    if (device.Open(name) != 0) {
        return status::kCannotOpen;
    }
    SleepMs(timings.openSettleMs);
    // Only an open failure counts: a line that refuses makes no answer.
    (void)device.SetLine(platform::SerialLine{kBaud});
    (void)device.SetDtr(true);                        // as for the speed
    (void)device.SetRts(lineMode == kLineModeRtsOn);  // as for the speed
    return status::kOk;
}

int32_t WriteCommand(std::string_view text, platform::SerialDevice& device,
                     const ProbeTimings& timings) {
    SleepMs(timings.commandDelayMs);
    (void)device.FlushInput();  // stale input only shows as a wrong answer
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The gap falls between bytes only: a one-byte command waits for the command delay alone.
        if (i > 0) {
            SleepMs(timings.byteGapMs);
        }
        auto deadline = platform::SerialClock::now() + Ms(timings.byteWriteMs);
        if (device.Write(&text[i], 1, deadline) != 0) {
            return status::kWriteFailed;
        }
    }
    return status::kOk;
}

int32_t ReadReply(platform::SerialDevice& device, std::size_t capacity, const ProbeTimings& timings,
                  std::string& reply, std::size_t& count) {
    reply.clear();
    count = 0;
    SleepMs(timings.replyDelayMs);
    // At least 1, because `step` is a divisor below and must also move `idle` forward.
    const int32_t step = timings.idleStepMs > 0 ? timings.idleStepMs : 1;
    // Rounded up. With the defaults, (4000 + 40 - 1) / 40 gives 100 steps, so the limit is 4000 +
    // 100 * 10 = 5000 ms after the reply delay.
    const int32_t idleSteps = (timings.replyTimeoutMs + step - 1) / step;
    const auto limit = platform::SerialClock::now() + Ms(timings.replyTimeoutMs) +
                       Ms(timings.bytePollMs) * idleSteps;
    int32_t idle = 0;
    for (;;) {
        auto now = platform::SerialClock::now();
        if (now >= limit) {
            return status::kTimeout;
        }
        uint8_t byte = 0;
        int got = device.ReadByte(byte, std::min(now + Ms(timings.bytePollMs), limit));
        if (got < 0) {
            return status::kReadFailed;
        }
        if (got == 0) {
            SleepMs(step);
            // Only the pauses are counted, and a received byte does not reset the sum: with the
            // defaults the 100th empty poll of a line reaches 4000 and ends it, however many bytes
            // came between.
            idle += step;
            if (idle >= timings.replyTimeoutMs) {
                return status::kTimeout;
            }
            continue;
        }
        if (byte == kCarriageReturn) {
            return status::kOk;
        }
        if (byte == kLineFeed) {
            continue;
        }
        // Counted even when `reply` is full, so a `count` above `capacity` tells the caller that
        // the text was cut.
        ++count;
        if (reply.size() < capacity) {
            reply.push_back(static_cast<char>(byte));
        }
    }
}

int32_t CloseSerialPort(platform::SerialDevice& device) {
    return device.Close() == 0 ? status::kOk : status::kCloseFailed;
}

SerialPort::SerialPort(std::string_view name, int32_t lineMode, const ProbeTimings& timings)
    : timings_(timings) {
    errorCode_ = OpenSerialPort(name, lineMode, timings_, device_);
    // Decides whether the destructor closes the device; later failures change `errorCode_` but not
    // this.
    open_ = errorCode_ == status::kOk;
}

SerialPort::~SerialPort() {
    if (open_) {
        (void)CloseSerialPort(device_);  // the probe's result is already decided
    }
}

// Later codes are ignored, so a follow-up error cannot hide the one that came first.
void SerialPort::Fail(int32_t code) {
    if (errorCode_ == status::kOk) {
        errorCode_ = code;
    }
}

}  // namespace kestrel
