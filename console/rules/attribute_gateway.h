#pragma once

// The console's attribute gateway rules: which codes it answers itself, when the UPS model
// table fills in for the server, which registrations stay local, and the attach request.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "console/rules/attribute_reader.h"
#include "foundation/status.h"

namespace kestrel {

class Message;
class UpsModel;

// Where ConsoleUi::GetAttribute takes a code's value from.
enum class GatewayRoute {
    kKeptModelCode,     // 4: the kept model code, else the data source
    kConnectionKind,    // 107: ConsoleUi::ConnectionKind
    kClientWidth,       // 7012: the task window's client width
    kClientHeight,      // 7013: its height
    kMainWindowHandle,  // 7049: the main window (a typed accessor, not a text)
    kDataSourceOnly,    // 7009 the host list, 8022, 150, 149 the schedules: never the model table
    kDataSource,        // every other code: the data source, then the model table
};
GatewayRoute RouteOfGet(int32_t code);

// Whether the model table's answer replaces a data source read of `code` that gave `result`
// and `text`: only where the server has nothing for the code (an empty text, or a code it does
// not know), never for a read that failed (34 and a time-out included) and never for 382 (the
// link probe), and only with a model.
bool UsesModelFallback(int32_t code, int32_t result, const std::string& text, bool haveModel);

// ConsoleUi::ConnectionKind from the texts of 141 and 138: 7018, 7017 or 7015.
int32_t ConnectionKindOf(const std::string& modular141, const std::string& fullSignalling138);

// ConsoleUi::Register registers itself at the data source for every code but the event-action
// dialogs' local lists (10004, 10020, 10024).
bool RegistersAtDataSource(int32_t code);

// After a group message the server refused (5), a console with a model reads item by item.
bool ReadsGroupSingly(Status groupResult, bool haveModel);
// Every item of `message` read singly through `get`, with the model table's text where the
// server gives nothing (UsesModelFallback); a non-empty text becomes the item's value. The
// result is the last read's (the group result when the message has no items).
Status ReadItemsSingly(Message& message, const AttributeReader& get, const UpsModel& model,
                       Status groupResult);

// What ConsoleUi::SetAttribute (2001, value) does after reading 7019 (result, text).
struct AttachDecision {
    int32_t result = 0;
    std::optional<std::string> connectTo;  // Set (7037, name)
    std::string error;                     // an error note; empty: none
    bool refused = false;                  // busy cursor, Set (2001, "") and the read's result
};
AttachDecision DecideAttachRequest(int32_t permissionResult, const std::string& permission,
                                   const std::string& value);
// The server name of an attach request "name (remark)": leading blanks skipped, the text up to
// the first "(" without its trailing blanks, a "!" and the character after it dropped from
// its start; nothing when no name is left.
std::optional<std::string> AttachRequestName(const std::string& value);

}  // namespace kestrel
