/*
 * Turns the command line and the AutoConnect setting into one start-up choice and words the notes
 * for a first attach that failed; the attaching itself is left to the caller.
 */
#include "console/rules/start_up.h"

#include "foundation/text.h"

namespace kestrel {

std::optional<std::string> ConnectArgument(std::span<const char* const> args) {
    // The first argument is not looked at. A null second or third one is refused before it is
    // compared or copied, while an empty name still counts as a name.
    if (args.size() != 3 || args[1] == nullptr || args[2] == nullptr ||
        !EqualsNoCase(args[1], "-CONNECT")) {
        return std::nullopt;
    }
    return std::string(args[2]);
}

bool AutoConnects(Status readResult, const std::string& text) {
    // The comparison heeds case, unlike the one for "-CONNECT": a setting of "yes" leads to the
    // dialog.
    return readResult == Status::kOk && text == "YES";
}

StartChoice ChooseStartServer(std::span<const char* const> args,
                              const AutoConnectReader& readAutoConnect) {
    if (std::optional<std::string> name = ConnectArgument(args)) {
        return {StartAction::kAttachNamed, std::move(*name)};
    }
    std::string text;
    Status result = readAutoConnect(text);
    if (AutoConnects(result, text)) {
        return {StartAction::kAttachLocal, {}};
    }
    return {StartAction::kRunServerDialog, {}};
}

std::string ServerNotFoundNote(const std::string& name) {
    return "The Kestrel plus server [" + name +
           "] was not found.\nPlease select from the available server list.";
}

std::string ServerUnansweredNote(const std::string& name, bool named) {
    return "The Kestrel plus server [" + name + "] did not answer." +
           (named ? "\nPlease select from the available server list." : "");
}

}  // namespace kestrel
