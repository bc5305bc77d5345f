#pragma once

// Which server the console attaches at start-up: the command line, then AutoConnect, then the
// user's choice in the Monitor Server dialog.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "foundation/status.h"

namespace kestrel {

enum class StartAction {
    kAttachNamed,      // Set (7037, name); on failure the not-found note, then the dialog
    kAttachLocal,      // Set (7037, the computer's name), result not looked at
    kRunServerDialog,  // the Monitor Server dialog
};

struct StartChoice {
    StartAction action;
    std::string name;  // kAttachNamed only
};

// The name of "-CONNECT name" (any case) when the command line is exactly that (the program's
// name first); nothing for "-CONNECT" alone or followed by two names.
std::optional<std::string> ConnectArgument(std::span<const char* const> args);
// AutoConnect (configuration id 266) attaches the local server only when it reads exactly "YES".
bool AutoConnects(Status readResult, const std::string& text);
// Reads AutoConnect into text, answering the read's result; called only when the command line
// names no server.
using AutoConnectReader = std::function<Status(std::string& text)>;
StartChoice ChooseStartServer(std::span<const char* const> args,
                              const AutoConnectReader& readAutoConnect);

// The note after a failed "-CONNECT name".
std::string ServerNotFoundNote(const std::string& name);
// The note after a first attach whose server took the connection and never answered; `named`:
// the server of "-CONNECT name", after which the user is asked for another.
std::string ServerUnansweredNote(const std::string& name, bool named);

}  // namespace kestrel
