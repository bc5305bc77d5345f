/*
 * Maps the numbers and texts of updates to what the value panes show, as a text with a fill or as
 * an action. A status word goes through a priority table, and the pane's state keeps the last word
 * so that a later change of the communication state can bring its text back. The other functions
 * keep nothing between calls: their results follow from the arguments alone. An empty optional
 * tells the caller that there is no text to set.
 */
#include "console/rules/status_texts.h"

#include "comm/attribute_codes.h"
#include "console/rules/console_codes.h"
#include "console/rules/number_text.h"
#include "console/rules/palette_index.h"
#include "foundation/status.h"

namespace kestrel {

namespace {

struct StatusRow {
    uint32_t bits;     // every one of them set
    uint32_t without;  // none of them set
    const char* text;
    int32_t fill;
};

// In priority order: the first row that holds gives the text.
constexpr StatusRow kStatusRows[] = {
    {0x8, 0, "Calibrating", palette::kWarning},
    {0x200, 0, "Abnormal Cond", palette::kError},
    {0x2 | 0x1, 0, "Low Battery", palette::kError},
    {0x2, 0x1, "Battery Disch", palette::kError},
    {0x1, 0, "On Battery", palette::kWarning},
    {0x100, 0, "UPS Overloaded", palette::kError},
    {0x4, 0, "Upshift", palette::kWarning},
    {0x10000, 0, "Downshift", palette::kWarning},
    {0x800, 0, "Bypass, Maint", palette::kWarning},
    {0x1000, 0, "Bypass, Module", palette::kError},
    {0x2000, 0, "Bypass, Supply", palette::kError},
    {0x10, 0, "Repl Battery", palette::kError},
    {0x8000, 0, "No Comm", palette::kError},
    {0x20000, 0, "Byp Cont Failure", palette::kError},
    {0x40000, 0, "Redundancy Lost", palette::kError},
    {0x80000, 0, "RIM In Control", palette::kError},
    {0x100000, 0, "RIM Failed", palette::kError},
};

const PaneText kNoComm{"No Comm", palette::kError};

// Values of 41, the last self-test's result.
constexpr int32_t kSelfTestPassed = 313;
constexpr int32_t kSelfTestFailed = 314;
constexpr int32_t kSelfTestInvalid = 315;

}  // namespace

PaneText StatusPaneState::Initial() {
    return {"No Server", palette::kError};
}

PaneText StatusWordText(int32_t word) {
    // Unsigned, so that the masks work on the plain bit pattern even when the word is negative.
    auto bits = static_cast<uint32_t>(word);
    for (const StatusRow& row : kStatusRows) {
        // A word of 0x3 takes the "Low Battery" row. 0x2 alone fails that row's mask and takes
        // "Battery Disch"; 0x9 gives "Calibrating", because that row stands before "On Battery".
        if ((bits & row.bits) == row.bits && (bits & row.without) == 0) {
            return {row.text, row.fill};
        }
    }
    return {"On Line", kOwnFill};
}

std::optional<PaneText> StatusPaneState::Notify(int32_t code, const char* value) {
    int32_t number = IntegerValue(value != nullptr ? value : "");
    if (code == kStatusWord) {
        // Kept before it is turned into text, because the kCommunicating case below has no status
        // word of its own and shows this one.
        word_ = number;
        return StatusWordText(word_);
    }
    if (code == kCommState) {
        if (IsUpsForgotten(number)) {
            return kNoComm;
        }
        if (number == kCommLost) {
            return PaneText{"No Server", palette::kError};
        }
        if (number == kCommunicating) {
            return StatusWordText(word_);
        }
        return PaneText{"On Line", kOwnFill};
    }
    return std::nullopt;
}

std::optional<PaneText> StatusPaneState::ServerChanged(int32_t readResult,
                                                       const std::string& text) const {
    // A failed read counts as no communication whatever its text holds. The kept status word is
    // not touched, so it can still be shown later.
    if (readResult != status::kOk || IntegerValue(text) != kCommunicating) {
        return kNoComm;
    }
    return std::nullopt;
}

PaneText SelfTestText(int32_t result, const std::string& date) {
    // Two cuts apply: the date to 11 characters, then the whole to 20. "Passed on " and "Failed on
    // " take 10 of these, which leaves 10 for the date.
    std::string shown = Cut(date, kSelfTestDateLength);
    switch (result) {
        case kSelfTestPassed:
            return {Cut("Passed on " + shown, kSelfTestValueWidth), kOwnFill};
        case kSelfTestFailed:
            return {Cut("Failed on " + shown, kSelfTestValueWidth), palette::kError};
        case kSelfTestInvalid:
            return {"Invalid Test", palette::kError};
        default:
            return {"Unknown", palette::kWarning};
    }
}

std::optional<std::string> MonitoredServerText(const char* name) {
    if (name == nullptr) {
        return std::nullopt;
    }
    if (*name == '\0') {
        return std::string("Local System");
    }
    return Cut(name, kNameValueWidth);
}

ServerPaneAction MonitoredServerAction(int32_t code, const char* value) {
    if (code != kCommState) {
        return ServerPaneAction::kValuePane;
    }
    int32_t state = IntegerValue(value != nullptr ? value : "");
    if (state == kCommLost) {
        return ServerPaneAction::kClear;
    }
    return state == kCommunicating ? ServerPaneAction::kValuePane : ServerPaneAction::kNothing;
}

std::string ModelNameText(const std::string& name) {
    return Cut(name, kNameValueWidth);
}

}  // namespace kestrel
