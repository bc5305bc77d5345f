// A UPS's reply lines on a serial port (a pseudo-terminal here), of any bytes: no crash, no
// leak, no read past a buffer, and every line read stays within its bound: the reply holds
// the line's first bytes up to the capacity, without its LFs and CR, and the count is the
// whole line's length.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "foundation/status.h"
#include "platform/serial/serial.h"
#include "portprobe/port_probe.h"
#include "portprobe/serial_port.h"

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

struct Terminal {
    int master = -1;
    kestrel::platform::SerialDevice device;
    kestrel::ProbeTimings timings;

    Terminal() {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        Check(master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0);
        timings.openSettleMs = 0;
        timings.commandDelayMs = 0;
        timings.byteGapMs = 0;
        timings.replyDelayMs = 0;
        timings.bytePollMs = 1;
        timings.idleStepMs = 1;
        timings.replyTimeoutMs = 2000;
        Check(kestrel::OpenSerialPort(ptsname(master), kestrel::kLineModeRtsOn, timings, device) ==
              kestrel::status::kOk);
    }
};

// All of `bytes` into the terminal: a write can end early when a signal (the fuzzer's own
// timer) comes while the terminal's buffer is full.
void WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t wrote = write(fd, bytes.data(), bytes.size());
        if (wrote < 0) {
            Check(errno == EINTR);
            continue;
        }
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
}

}  // namespace

// The first byte sets the reader's capacity; the rest is what the UPS sends, then a CR.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 2048) {
        return 0;  // the terminal holds 4 KiB at most
    }
    static Terminal terminal;
    std::size_t capacity = data[0] % 40;
    std::string sent(reinterpret_cast<const char*>(data) + 1, size - 1);
    sent += '\r';
    Check(terminal.device.FlushInput() == 0);
    WriteAll(terminal.master, sent);
    std::string_view rest = sent;
    while (!rest.empty()) {
        std::size_t cr = rest.find('\r');
        std::string line;
        for (char c : rest.substr(0, cr)) {
            if (c != '\n') {
                line += c;
            }
        }
        rest.remove_prefix(cr + 1);
        std::string reply;
        std::size_t count = 0;
        Check(kestrel::ReadReply(terminal.device, capacity, terminal.timings, reply, count) ==
              kestrel::status::kOk);
        Check(reply == line.substr(0, capacity) && count == line.size());
        std::string family = kestrel::ModelFamilyFromFirmware(reply);
        Check(family == "Plover" || family == "Linnet" || family == "Osprey");
    }
    return 0;
}
