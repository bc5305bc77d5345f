/*
 * Makes the gateway's decisions as plain functions that keep no state between calls. RouteOfGet
 * picks the source of a value, and UsesModelFallback judges whether a data source's answer gives
 * way to the model table. ReadItemsSingly applies that same judgement to each item of a message;
 * ReadsGroupSingly tells beforehand whether that path is open. DecideAttachRequest turns the
 * result of a permission read into a record for its caller to act on, and asks AttachRequestName
 * for a server name only when permission was given.
 */
#include "console/rules/attribute_gateway.h"

#include "comm/message.h"
#include "comm/ups_model.h"
#include "console/rules/console_codes.h"
#include "foundation/status.h"
#include "foundation/text.h"

namespace kestrel {

GatewayRoute RouteOfGet(int32_t code) {
    switch (code) {
        case console_code::kModelCode:
            return GatewayRoute::kKeptModelCode;
        case console_code::kConnectionKind:
            return GatewayRoute::kConnectionKind;
        case console_code::kClientWidth:
            return GatewayRoute::kClientWidth;
        case console_code::kClientHeight:
            return GatewayRoute::kClientHeight;
        case console_code::kMainWindowHandle:
            return GatewayRoute::kMainWindowHandle;
        case kHostListCode:
        case console_code::kSelfTestSchedule:
        case console_code::kCalibrationSchedule:
        case console_code::kShutdownSchedule:
            return GatewayRoute::kDataSourceOnly;
        default:
            return GatewayRoute::kDataSource;
    }
}

// An empty text counts as lacking only together with kOk, while kUnknownCode counts whatever the
// text holds. A kOk read of "" falls back; a kOk read of "0" stands.
bool UsesModelFallback(int32_t code, int32_t result, const std::string& text, bool haveModel) {
    // A read that failed is no answer of the server's: the model table never stands in for it.
    const bool serverLacksIt =
        (result == status::kOk && text.empty()) || result == status::kUnknownCode;
    return haveModel && serverLacksIt && code != kLocalEmpty;
}

// The modular answer is tested first, so two "Yes" texts give kModularConnection. Any other text,
// an empty one included, counts as no.
int32_t ConnectionKindOf(const std::string& modular141, const std::string& fullSignalling138) {
    if (EqualsNoCase(modular141, "Yes")) {
        return console_code::kModularConnection;
    }
    if (EqualsNoCase(fullSignalling138, "Yes")) {
        return console_code::kFullConnection;
    }
    return console_code::kSimpleConnection;
}

bool RegistersAtDataSource(int32_t code) {
    return code != console_code::kNotifiableUsers && code != console_code::kPageableUsers &&
           code != console_code::kMailableUsers;
}

// The model is a condition because ReadItemsSingly takes it by reference and tells
// UsesModelFallback that there is one.
bool ReadsGroupSingly(Status groupResult, bool haveModel) {
    return groupResult == Status::kBadHeader && haveModel;
}

Status ReadItemsSingly(Message& message, const AttributeReader& get, const UpsModel& model,
                       Status groupResult) {
    Status result = groupResult;
    message.ForgetReply();  // the refused reply named nothing: the items are read here
    for (MessageItem* item = message.FirstItem(); item != nullptr; item = message.NextItem()) {
        std::string text;
        // A single read answers as the attribute interface does, with a number.
        int32_t read = get(item->Code(), text);
        result = ToStatus(read);
        if (UsesModelFallback(item->Code(), read, text, true)) {
            // Text that came with an unknown code must not pass for the table's answer.
            text.clear();
            result = ToStatus(model.Capability(item->Code(), text));
        }
        if (!text.empty()) {
            item->SetValue(std::string_view(text));
        }
        item->SetStatus(Code(result));  // a reader tells a failed item from a read one
    }
    // If the first item fails and the last is read, this is a success; the failure shows only in
    // the first item's status.
    return result;
}

std::optional<std::string> AttachRequestName(const std::string& value) {
    // With " !xAlpha (lab)" the steps leave "!xAlpha (lab)", then "!xAlpha", then "Alpha".
    std::string_view rest = TrimLeft(value);
    rest = TrimRight(rest.substr(0, rest.find('(')));
    if (!rest.empty() && rest.front() == '!') {
        // A lone "!" has one character, and removing two from it would be undefined.
        rest.remove_prefix(rest.size() < 2 ? rest.size() : 2);
    }
    if (rest.empty()) {
        return std::nullopt;
    }
    return std::string(rest);
}

AttachDecision DecideAttachRequest(int32_t permissionResult, const std::string& permission,
                                   const std::string& value) {
    AttachDecision decision;
    decision.result = permissionResult;
    switch (permissionResult) {
        case status::kOk:
            // Any other permission text leaves connectTo empty, yet sets neither an error nor
            // refused.
            if (EqualsNoCase(permission, "YES")) {
                decision.connectTo = AttachRequestName(value);
            }
            return decision;
        case status::kServiceNotRunning:
            decision.error = "The Network Is Currently Down. Accessing Local Server For Now.";
            break;
        case status::kNotLoggedIn:
            decision.error =
                "You Must Log Into The Network To Access Kestrel Plus Servers. Accessing Local "
                "Server For Now.";
            break;
        case status::kRefusedSilently:
            break;
        default:
            decision.error = "Unknown Network Error [" + std::to_string(permissionResult) +
                             "] Occurred. Accessing Local Server For Now.";
            break;
    }
    // kOk has returned above, so each other result is a refusal, with or without an error text.
    decision.refused = true;
    return decision;
}

}  // namespace kestrel
