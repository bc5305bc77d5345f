#pragma once

// The dialogs of the server's communication settings: "Communication Parameters" (resource 13)
// for a UPS on a serial port, whose port change also moves the boot file's serial-mouse
// switch, and "AIO Communications Parameters" (resource 30) for a UPS on an I/O board.

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "console/dialogs/dialog_builder.h"
#include "console/resources/dialogs.h"
#include "console/rules/boot_file.h"
#include "foundation/status.h"

namespace kestrel {

// What one OK of the Communication Parameters dialog leads to.
enum class CommunicationOk {
    kClose,          // saved
    kMovePort,       // saved with a new UPS port: tell the server (2318), move the switch, close
    kOpenFailed,     // the server cannot open the port (7): say so, stay open
    kNotConfigured,  // the port is not set up properly (9): say so, stay open
    kSaveFailed,     // any other failure: say so, stay open
};
struct CommunicationOkFacts {
    Status saveResult;
    bool portChanged;        // the port list's changed flag
    bool signallingChanged;  // the signalling group's
    bool portDiffers;        // from the values when the dialog opened
    bool signallingDiffers;
};
CommunicationOk DecideCommunicationOk(const CommunicationOkFacts& facts);

// The boot file's update for a new UPS port, given the server's port names.
// What an update came to, with the errno of the file step that failed (0: none known).
struct BootOutcome {
    // Implicit: an updater that knows no cause answers its result alone.
    BootOutcome(BootResult outcome, int failure = 0) : result(outcome), error(failure) {}
    BootResult result;
    int error;
};
using BootUpdater = std::function<BootOutcome(const std::string& port, const std::string& known)>;
// UpdateBootIniSerialMice on this computer's boot file.
BootUpdater StandardBootUpdater();

// The wire's separators and line breaks, which no typed text may carry.
inline constexpr const char* kWireForbidden = "|~\t\r\n";

class CommunicationParametersDialog : public TableDialog {
  public:
    static constexpr int32_t kResource = kCommunicationDialog;
    static constexpr int32_t kSimpleButton = 5;
    static constexpr int32_t kSmartButton = 6;
    static constexpr int32_t kPortList = 8;
    static constexpr int32_t kPulseButton = 9;
    static constexpr int32_t kToneButton = 10;
    static constexpr int32_t kModemPortList = 12;
    static constexpr int32_t kInitField = 14;
    static constexpr int32_t kBaudList = 16;
    // The initialisation text's own forbidden characters, then the wire's.
    static constexpr const char* kInitForbidden = "!#$%+=?|~\t\r\n";
    static std::span<const ControlSpec> Table();

    CommunicationParametersDialog(Observable* owner, BootUpdater bootUpdater,
                                  int32_t rid = kResource);

  protected:
    std::vector<int32_t> ReadsBeforeBuild() const override;
    void Built() override;
    void Loaded() override;
    void Confirm() override;

  private:
    // What OK does once the save is back.
    void Decide(Status saved);
    void MovePort(const std::string& port);
    std::string PortValue();
    std::string SignallingValue();

    BootUpdater bootUpdater_;
    std::string knownPorts_;
    std::string openedPort_;
    std::string openedSignalling_;
};

class AioCommunicationsDialog : public TableDialog {
  public:
    static constexpr int32_t kResource = kAioCommunicationsDialog;
    static constexpr int32_t kSimpleButton = 3;
    static constexpr int32_t kSmartButton = 4;
    static constexpr int32_t kHardwareList = 5;
    static constexpr int32_t kBoardField = 6;
    static constexpr int32_t kPortField = 7;
    static constexpr int32_t kPulseButton = 8;
    static constexpr int32_t kToneButton = 9;
    static constexpr int32_t kModemHardwareList = 10;
    static constexpr int32_t kModemBoardField = 11;
    static constexpr int32_t kModemPortField = 12;
    static constexpr int32_t kInitField = 13;
    static constexpr int32_t kBaudList = 14;
    // A second OK the dialog answers as the first.
    static constexpr int32_t kAlternateOk = 99;
    static std::span<const ControlSpec> Table();

    explicit AioCommunicationsDialog(Observable* owner, int32_t rid = kResource)
        : TableDialog(owner, rid, Table()) {}

  protected:
    std::vector<int32_t> ReadsBeforeBuild() const override;
    void Built() override;
    bool OnControl(int32_t id) override;
};

}  // namespace kestrel
