#pragma once

// Probing a serial port for a UPS: is anything there that speaks the command protocol, what
// model is it, and does it give its firmware (Smart signalling) or not (Simple).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "portprobe/serial_port.h"

namespace kestrel {

// Longest texts kept from the UPS.
inline constexpr std::size_t kFirmwareLength = 7;
inline constexpr std::size_t kModelLength = 32;

// Command mode for the length of one probe session: the constructor asks for it with "Y" (the
// UPS answers a line beginning "SM"); the destructor leaves it with "R" when asked to.
class CommandModeSession {
  public:
    explicit CommandModeSession(SerialPort& port);
    ~CommandModeSession();
    CommandModeSession(const CommandModeSession&) = delete;
    CommandModeSession& operator=(const CommandModeSession&) = delete;

    bool Answered() const { return answered_; }
    void SetLeave(bool leave) { leave_ = leave; }

  private:
    SerialPort& port_;
    bool answered_ = false;
    bool leave_ = false;
};

// "V": true with the firmware text. An empty line or "NA" is no firmware.
[[nodiscard]] bool QueryFirmware(SerialPort& port, std::string& firmware);

// 0x01: true with the model text. An empty line or "NA" is no model.
[[nodiscard]] bool QueryModel(SerialPort& port, std::string& model);

// The family a firmware text belongs to, by its first character.
const char* ModelFamilyFromFirmware(std::string_view firmware);

// One session on `name` in `lineMode`; 0, or kCannotOpen, kWriteFailed, kReadFailed or
// kNoCommandMode (see AutoDetect). `model` and `signalling` are set in every case.
[[nodiscard]] int32_t ProbePort(std::string_view name, std::string& model, int32_t lineMode,
                                std::string& signalling, const ProbeTimings& timings = {});

struct DetectResult {
    int32_t result = 0;
    std::string model;
    std::string lineMode;
    std::string signalling;
};

// The probe behind AutoDetect: line mode 0 ("Normal") first, then line mode 1, which reports
// "PnP" when only it succeeds.
[[nodiscard]] DetectResult DetectUps(std::string_view name, const ProbeTimings& timings = {});

}  // namespace kestrel
