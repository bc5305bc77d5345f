/*
 * Decides what the console does with an update, without touching a window or the data source
 * itself. NotifySteps picks an ordered list of steps and may change the status word filter while
 * doing so. When a list holds kCheckCommState, the text read there goes to AfterServerChange,
 * which picks the follow-up. ReloadCodes names the attributes of a reload, and Reloaded brings the
 * filter level with the status word that the reload showed.
 */
#include "console/rules/update_rules.h"

#include <algorithm>

#include "comm/attribute_codes.h"
#include "console/rules/number_text.h"
#include "foundation/status.h"

namespace kestrel {

namespace {

// Codes from here up stay out of a reload; 6999 is the highest that can be part of one.
constexpr int32_t kFirstClientCode = 7000;

}  // namespace

bool StatusWordFilter::Pass(int32_t word) {
    if (word == word_) {
        return false;
    }
    word_ = word;
    return true;
}

void StatusWordFilter::Reloaded(int32_t code, std::string_view text) {
    if (code == kStatusWord) {
        word_ = IntegerValue(text);
    }
}

std::vector<ConsoleStep> NotifySteps(int32_t code, const char* value, StatusWordFilter& filter) {
    std::string_view text = value != nullptr ? value : "";
    switch (code) {
        case kCommState: {
            int32_t state = IntegerValue(text);
            if (state == kCommunicating) {
                // The model code and the attributes are fetched first, so that the observers and
                // the menus come after the fresh values.
                return {ConsoleStep::kReadServerModelCode, ConsoleStep::kReloadAttributes,
                        ConsoleStep::kNotifyObservers, ConsoleStep::kRefreshMenus};
            }
            if (IsUpsForgotten(state)) {
                filter.Reset();
                return {ConsoleStep::kClearModelCode, ConsoleStep::kNotifyObservers,
                        ConsoleStep::kRefreshMenus};
            }
            return {ConsoleStep::kNotifyObservers, ConsoleStep::kRefreshMenus};
        }
        case kStatusWord:
            if (!filter.Pass(IntegerValue(text))) {
                return {};
            }
            // The menus come before the observers here, the reverse of the lists for kCommState
            // and kServerChanged.
            return {ConsoleStep::kRefreshMenus, ConsoleStep::kNotifyObservers};
        case kServerChanged:
            return {ConsoleStep::kReadKeptModelCode, ConsoleStep::kNotifyObservers,
                    ConsoleStep::kCheckCommState, ConsoleStep::kRefreshMenus};
        default:
            return {ConsoleStep::kNotifyObservers};
    }
}

ServerChangeFollowUp AfterServerChange(int32_t readResult, const std::string& text,
                                       StatusWordFilter& filter) {
    int32_t state = IntegerValue(text);
    if (readResult == status::kOk && state == kCommunicating) {
        return ServerChangeFollowUp::kReload;
    }
    if (state == kNoCommunication301) {
        // Only a server that found no UPS is announced. As a 301 passing through Notify: the
        // new server's first kStatusWord must reach the windows.
        filter.Reset();
        return ServerChangeFollowUp::kNotifyNoCommunication;
    }
    return ServerChangeFollowUp::kNothing;
}

std::vector<int32_t> ReloadCodes(std::span<const int32_t> registeredInOrder) {
    std::vector<int32_t> codes;
    for (int32_t code : registeredInOrder) {
        // The search through the codes taken so far keeps the order of first registration, which
        // sorting would lose: 210, 7008, 39, 210 gives 210, 39.
        if (code < kFirstClientCode && std::find(codes.begin(), codes.end(), code) == codes.end()) {
            codes.push_back(code);
        }
    }
    return codes;
}

}  // namespace kestrel
