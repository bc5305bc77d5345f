#pragma once

// The Monitor Server dialog's display-free rules: the rows of the server list, the name a row
// stands for, and what a failed attach tells the user.

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/status.h"

namespace kestrel {

class AttributeUpdate;
class HostInfo;

// The texts of one found server, copied from its host record.
struct ServerRowFields {
    std::string name;
    std::string model;
    std::string status;
    std::string access;
    bool operator==(const ServerRowFields&) const = default;
};
ServerRowFields RowFieldsOf(const HostInfo& host);
// The host an update of the host list carries (its texts travel with it); nothing when it
// carries no name.
std::optional<ServerRowFields> RowFieldsOf(const AttributeUpdate& update);

// Column widths of a row, in characters; the access column takes the rest of the 76.
inline constexpr int32_t kNameColumn = 16;
inline constexpr int32_t kModelColumn = 22;
inline constexpr int32_t kStatusColumn = 28;
inline constexpr int32_t kRowColumns = 76;

// The row shown while no server is known.
inline constexpr const char* kSearchingRow = "Searching for Kestrel servers on the network...";

// Name, model and status padded to their columns, then the access. A field is cut to leave at
// least one blank before the next column, so the columns always line up.
std::string FormatServerRow(const ServerRowFields& fields);
// The server name of a row: its name column without the blanks that pad it; empty for the
// searching row.
std::string ServerNameOfRow(const std::string& row);

// A name to attach: not blank and not the searching row.
bool IsAttachableName(const std::string& name);

// What the dialog does after an attach that failed with `result`.
struct AttachFailure {
    std::string note;  // empty: none
    bool reattachCurrent = false;
    bool operator==(const AttachFailure&) const = default;
};
AttachFailure AttachFailureFor(Status result, const std::string& name);

}  // namespace kestrel
