#include "console/dialogs/communication_dialogs.h"

#include <limits>
#include <utility>

#include "console/rules/console_codes.h"
#include "foundation/attribute_codes.h"
#include "foundation/status.h"
#include "ui/attribute_combo_box.h"
#include "ui/attribute_radio_group.h"
#include "ui/attribute_value_list.h"

namespace kestrel {

namespace {

using binding::kAttribute;
using namespace console_code;

// The server's answer to a port it has no settings for; no operation of this program gives it.
constexpr Status kPortNotConfigured = ToStatus(9);

constexpr const char* kSignallingChoices = "Simple,Smart";
constexpr const char* kDiallingChoices = "Pulse,Tone";
constexpr double kAnyNumber = std::numeric_limits<int32_t>::max();

using Serial = CommunicationParametersDialog;
using Aio = AioCommunicationsDialog;

// The rows of the two tables, all bound to server attributes.
constexpr ControlSpec Radio(int32_t code, const char* choices, std::span<const int32_t> buttons) {
    ControlRules rules{.choices = choices, .buttons = buttons};
    return {0, ControlKind::kRadioGroup, code, kAttribute, 0, rules};
}
constexpr ControlSpec Bound(int32_t id, ControlKind kind, int32_t code) {
    return {id, kind, code, kAttribute};
}
constexpr ControlSpec Number(int32_t id, int32_t code, const char* name) {
    ControlRules rules{.minimum = 0, .maximum = kAnyNumber, .name = name};
    return {id, ControlKind::kNumber, code, kAttribute, 0, rules};
}
constexpr ControlSpec Initialization(int32_t id, const char* forbidden) {
    ControlRules rules{.forbidden = forbidden, .name = "Initialization"};
    return {id, ControlKind::kFiltered, kModemInit, kAttribute, 0, rules};
}

// The stored values of the hardware types and the texts the lists show for them.
constexpr ValueText kHardwareTypeTexts[] = {
    {"1", "COM Port"},          {"2", "Artic Card"},        {"3", "WNIM Card"},
    {"4", "NEC COMx Port"},     {"5", "Fujitsu COMx Port"}, {"6", "Panasonic COMx Port"},
    {"7", "Toshiba COMx Port"},
};
// A typed hardware type or port name goes to the wire as it stands.
constexpr ControlSpec HardwareList(int32_t id, int32_t code) {
    ControlRules rules{
        .forbidden = kFreeTextForbidden, .valueTexts = kHardwareTypeTexts, .name = "Hardware Type"};
    return {id, ControlKind::kValueList, code, kAttribute, 0, rules};
}
constexpr ControlSpec PortList(int32_t id, int32_t code) {
    ControlRules rules{.forbidden = kFreeTextForbidden, .name = "Communications Port"};
    return {id, ControlKind::kValueList, code, kAttribute, 0, rules};
}

constexpr int32_t kSignallingButtons[] = {Serial::kSimpleButton, Serial::kSmartButton};
constexpr int32_t kDiallingButtons[] = {Serial::kPulseButton, Serial::kToneButton};

// The port lists and the baud rates are filled when the dialog opens.
constexpr ControlSpec kCommunicationTable[] = {
    Radio(kSignallingKind, kSignallingChoices, kSignallingButtons),
    PortList(Serial::kPortList, kUpsPort),
    Radio(kDialling, kDiallingChoices, kDiallingButtons),
    PortList(Serial::kModemPortList, kModemPort),
    Initialization(Serial::kInitField, Serial::kInitForbidden),
    Bound(Serial::kBaudList, ControlKind::kComboBox, kModemBaudRate),
};

constexpr int32_t kAioSignallingButtons[] = {Aio::kSimpleButton, Aio::kSmartButton};
constexpr int32_t kAioDiallingButtons[] = {Aio::kPulseButton, Aio::kToneButton};

// The hardware lists and the baud rates are filled when the dialog opens. The initialisation
// text goes to the wire as it stands: a separator in it would split the request.
constexpr ControlSpec kAioTable[] = {
    Radio(kSignallingKind, kSignallingChoices, kAioSignallingButtons),
    HardwareList(Aio::kHardwareList, kUpsHardwareType),
    Number(Aio::kBoardField, kUpsBoard, "Board #"),
    Number(Aio::kPortField, kUpsBoardPort, "Port #"),
    Radio(kDialling, kDiallingChoices, kAioDiallingButtons),
    HardwareList(Aio::kModemHardwareList, kModemHardwareType),
    Number(Aio::kModemBoardField, kModemBoard, "Board #"),
    Number(Aio::kModemPortField, kModemBoardPort, "Port #"),
    Initialization(Aio::kInitField, kWireForbidden),
    Bound(Aio::kBaudList, ControlKind::kComboBox, kModemBaudRate),
};

template <class List>
void Fill(TableDialog& dialog, int32_t id, const std::string& choices) {
    if (auto* list = dialog.ControlAs<List>(id)) {
        list->FillChoices(choices);
    }
}

}  // namespace

CommunicationOk DecideCommunicationOk(const CommunicationOkFacts& facts) {
    if (facts.saveResult == Status::kOk) {
        // Back on the port it had, the UPS stays where it was, unless its signalling moved.
        return facts.portChanged && (facts.portDiffers || facts.signallingDiffers)
                   ? CommunicationOk::kMovePort
                   : CommunicationOk::kClose;
    }
    if (facts.saveResult == Status::kCannotOpen) {
        return CommunicationOk::kOpenFailed;
    }
    // The server's number without a name of ours: not a case of the status list.
    if (facts.saveResult == kPortNotConfigured) {
        return CommunicationOk::kNotConfigured;
    }
    return CommunicationOk::kSaveFailed;
}

BootUpdater StandardBootUpdater() {
    return [](const std::string& port, const std::string& known) {
        PlatformBootFiles files;
        int error = 0;
        BootResult result = UpdateBootIniSerialMice(port, known, files, BootFilePath(), &error);
        return BootOutcome(result, error);
    };
}

// --- Communication Parameters --------------------------------------------------------------

std::span<const ControlSpec> CommunicationParametersDialog::Table() {
    return kCommunicationTable;
}

CommunicationParametersDialog::CommunicationParametersDialog(Observable* owner,
                                                             BootUpdater bootUpdater, int32_t rid)
    : TableDialog(owner, rid, Table()), bootUpdater_(std::move(bootUpdater)) {}

std::vector<int32_t> CommunicationParametersDialog::ReadsBeforeBuild() const {
    return {kPortNames, kBaudRates};  // Built's
}

void CommunicationParametersDialog::Built() {
    knownPorts_ = ReadAttribute(kPortNames);
    Fill<AttributeValueList>(*this, kPortList, knownPorts_);
    Fill<AttributeValueList>(*this, kModemPortList, knownPorts_);
    Fill<AttributeComboBox>(*this, kBaudList, ReadAttribute(kBaudRates));
}

void CommunicationParametersDialog::Loaded() {
    openedPort_ = PortValue();
    openedSignalling_ = SignallingValue();
    // Loading checks a radio button, which counts as a change: only the user's count here.
    for (DialogControl* control = FirstControl(); control; control = NextControl()) {
        control->ClearChanged();
    }
}

std::string CommunicationParametersDialog::PortValue() {
    std::string value;
    if (auto* list = ControlAs<AttributeValueList>(kPortList)) {
        (void)list->GetSelectedValue(value);  // always 0: the shown text's value
    }
    return value;
}

std::string CommunicationParametersDialog::SignallingValue() {
    std::string value;
    if (DialogControl* group = Control(kSimpleButton);
        !group || group->GetValue(value) != Status::kOk) {
        value.clear();
    }
    return value;
}

void CommunicationParametersDialog::Confirm() {
    if (!CheckFields()) {
        return;
    }
    // The save's failure is told by the decision below, as the save's own report.
    SaveValuesThen([this](Status saved) { Decide(saved); });
}

void CommunicationParametersDialog::Decide(Status saved) {
    DialogControl* port = Control(kPortList);
    DialogControl* signalling = Control(kSimpleButton);
    CommunicationOkFacts facts{};
    facts.saveResult = saved;
    facts.portChanged = port && port->Changed();
    facts.signallingChanged = signalling && signalling->Changed();
    std::string portValue = PortValue();
    if (facts.portChanged || facts.signallingChanged) {
        facts.portDiffers = portValue != openedPort_;
        facts.signallingDiffers = SignallingValue() != openedSignalling_;
    }
    switch (DecideCommunicationOk(facts)) {
        case CommunicationOk::kClose:
            Close();
            return;
        case CommunicationOk::kMovePort:
            WriteReportedThen(kPortMoved, "Yes", "Telling the server of the new UPS port",
                              [this, portValue](int32_t told) {
                                  if (told == status::kOk) {
                                      MovePort(portValue);
                                  }
                              });
            return;
        case CommunicationOk::kOpenFailed:
            ReportFailure("Error Occurred Opening Port [" + portValue +
                          "]Check That This Is A Valid Serial Port");
            break;
        case CommunicationOk::kNotConfigured:
            ReportFailure("Port [" + portValue +
                          "] Is Not Configured Properly Refer To Kestrel plus Manual For Proper "
                          "Settings");
            break;
        case CommunicationOk::kSaveFailed:
            ReportSaveFailure(facts.saveResult);
            return;
    }
    if (port) {
        xvt_scr_set_focus_vobj(port->ControlWindow());
    }
}

// The port belongs to the server's computer: only there is this computer's boot file its own.
// The session's link knows whether it reaches this computer; the server's word is not taken.
// Closes the dialog once done.
void CommunicationParametersDialog::MovePort(const std::string& port) {
    if (!bootUpdater_) {
        Close();
        return;
    }
    ReadAttributeThen(kLinkIsLocal, [this, port](std::string local) {
        if (local == "1") {
            BootOutcome outcome = bootUpdater_(port, knownPorts_);
            std::string note = BootResultNote(outcome.result, BootFilePath(), outcome.error);
            if (!note.empty()) {
                ReportFailure(note);
            }
        }
        Close();
    });
}

// --- AIO Communications Parameters ---------------------------------------------------------

std::span<const ControlSpec> AioCommunicationsDialog::Table() {
    return kAioTable;
}

std::vector<int32_t> AioCommunicationsDialog::ReadsBeforeBuild() const {
    return {kHardwareTypes, kBaudRates};  // Built's
}

void AioCommunicationsDialog::Built() {
    std::string hardware = ReadAttribute(kHardwareTypes);
    Fill<AttributeValueList>(*this, kHardwareList, hardware);
    Fill<AttributeValueList>(*this, kModemHardwareList, hardware);
    Fill<AttributeComboBox>(*this, kBaudList, ReadAttribute(kBaudRates));
}

bool AioCommunicationsDialog::OnControl(int32_t id) {
    if (id != kAlternateOk) {
        return false;
    }
    if (!Exchanging() && LoadSucceeded()) {
        Confirm();
    }
    return true;
}

}  // namespace kestrel
