/*
 * Finds out what answers on a serial port by running short command sessions over it. DetectUps
 * calls ProbePort once or twice with different line modes; each call opens its own port, enters
 * command mode and asks for firmware and model. Failures collect on the SerialPort, which keeps
 * the first, and ProbePort returns that code at the end.
 */
#include "portprobe/port_probe.h"

#include "foundation/status.h"

namespace kestrel {

namespace {

constexpr std::size_t kEnterReplyLength = 32;

// One command and its reply line. A failed write or read is recorded on the port; a time-out
// is not, so that a silent query leaves the decision to the caller.
bool Ask(SerialPort& port, std::string_view command, std::size_t capacity, std::string& reply) {
    reply.clear();
    if (WriteCommand(command, port.Device(), port.Timings()) != status::kOk) {
        port.Fail(status::kWriteFailed);
        return false;
    }
    std::size_t count = 0;
    int32_t result = ReadReply(port.Device(), capacity, port.Timings(), reply, count);
    if (result == status::kReadFailed) {
        port.Fail(status::kReadFailed);
    }
    return result == status::kOk;
}

// The reply must be exactly "NA" to count as a refusal; "NA1" is an answer.
bool IsAnswer(const std::string& reply) {
    return !reply.empty() && reply != "NA";
}

}  // namespace

CommandModeSession::CommandModeSession(SerialPort& port) : port_(port) {
    std::string reply;
    answered_ = Ask(port_, "Y", kEnterReplyLength, reply) && reply.starts_with("SM");
}

// Runs at the end of ProbePort's inner block, while the port is still open and before the final
// ErrorCode(), so a failed "R" still shows in the result.
CommandModeSession::~CommandModeSession() {
    if (leave_ && WriteCommand("R", port_.Device(), port_.Timings()) != status::kOk) {
        port_.Fail(status::kWriteFailed);
    }
}

bool QueryFirmware(SerialPort& port, std::string& firmware) {
    return Ask(port, "V", kFirmwareLength, firmware) && IsAnswer(firmware);
}

bool QueryModel(SerialPort& port, std::string& model) {
    return Ask(port, "\x01", kModelLength, model) && IsAnswer(model);
}

// An empty text falls through to "Osprey", as does a first character other than 0, 5 or Q.
const char* ModelFamilyFromFirmware(std::string_view firmware) {
    char first = firmware.empty() ? '\0' : firmware.front();
    if (first == '0' || first == '5') {
        return "Plover";
    }
    if (first == 'Q') {
        return "Linnet";
    }
    return "Osprey";
}

int32_t ProbePort(std::string_view name, std::string& model, int32_t lineMode,
                  std::string& signalling, const ProbeTimings& timings) {
    // Set before the open, so a port that cannot be opened still returns "Linnet" and "Simple".
    model = "Linnet";
    signalling = "Simple";
    SerialPort port(name, lineMode, timings);
    if (!port.IsOpen()) {
        return port.ErrorCode();
    }
    {
        CommandModeSession session(port);
        if (!session.Answered()) {
            model = "Unknown UPS";
            // Takes effect only if Ask recorded no write or read failure, since the first failure
            // is kept.
            port.Fail(status::kNoCommandMode);
            return port.ErrorCode();
        }
        std::string firmware;
        bool hasFirmware = QueryFirmware(port, firmware);
        if (hasFirmware) {
            signalling = "Smart";
        } else {
            session.SetLeave(true);
        }
        std::string text;
        // Asked even when the firmware query failed. The UPS's own text is preferred; otherwise
        // firmware "5xx" gives "Plover", and with neither answer the probe fails.
        if (QueryModel(port, text)) {
            model = text;
        } else if (hasFirmware) {
            model = ModelFamilyFromFirmware(firmware);
        } else {
            model = "Unknown UPS";
            port.Fail(status::kReadFailed);
        }
    }
    return port.ErrorCode();
}

DetectResult DetectUps(std::string_view name, const ProbeTimings& timings) {
    DetectResult detect;
    detect.lineMode = "Normal";
    detect.result = ProbePort(name, detect.model, kLineModeRtsOn, detect.signalling, timings);
    if (detect.result == status::kOk) {
        return detect;
    }
    // The first port is already closed here. This pass overwrites model, signalling and result, so
    // after two failures the caller sees the second one's code, with line mode still "Normal".
    detect.result = ProbePort(name, detect.model, kLineModeRtsOff, detect.signalling, timings);
    if (detect.result == status::kOk) {
        detect.lineMode = "PnP";
    }
    return detect;
}

}  // namespace kestrel
