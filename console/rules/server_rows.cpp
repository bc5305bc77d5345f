/*
 * Converts host information into fixed-width list rows and back into server names, and words the
 * message for a failed attach. A host, or an update that yields one, becomes ServerRowFields,
 * which FormatServerRow lays out in columns. ServerNameOfRow recovers the name from the first
 * column, so both must agree on kNameColumn.
 */
#include "console/rules/server_rows.h"

#include <algorithm>

#include "comm/host_info.h"
#include "foundation/attribute_update.h"

namespace kestrel {

namespace {

// Copies the text and turns null into empty, so the fields outlive the host they came from.
std::string Text(const char* text) {
    return text ? std::string(text) : std::string();
}

// The field cut to leave a blank before the next column, then padded to it.
std::string Column(const std::string& field, int32_t width) {
    // One column is held back for the blank: "abcdef" at width 4 gives "abc ".
    auto room = static_cast<size_t>(width - 1);
    std::string cell = field.substr(0, room);
    cell.resize(static_cast<size_t>(width), ' ');
    return cell;
}

std::string TrimRight(std::string text) {
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

}  // namespace

ServerRowFields RowFieldsOf(const HostInfo& host) {
    return {Text(host.GetName()), Text(host.GetModel()), Text(host.GetStatus()),
            Text(host.GetAccess())};
}

std::optional<ServerRowFields> RowFieldsOf(const AttributeUpdate& update) {
    std::unique_ptr<HostInfo> host = HostFromUpdate(update);
    // A host without a name makes no row, while a missing model, status or access just leaves its
    // field empty.
    if (!host || host->GetName() == nullptr) {
        return std::nullopt;
    }
    return RowFieldsOf(*host);
}

std::string FormatServerRow(const ServerRowFields& fields) {
    // Access takes what the other columns leave, so the row never exceeds kRowColumns; it is not
    // padded, so the row may be shorter.
    constexpr int32_t kAccessColumn = kRowColumns - kNameColumn - kModelColumn - kStatusColumn;
    std::string access = fields.access.substr(0, static_cast<size_t>(kAccessColumn));
    return Column(fields.name, kNameColumn) + Column(fields.model, kModelColumn) +
           Column(fields.status, kStatusColumn) + access;
}

std::string ServerNameOfRow(const std::string& row) {
    // Checked on the whole row before cutting, as its text would otherwise come back as a server
    // name.
    if (row == kSearchingRow) {
        return {};
    }
    // A name that filled the column was cut when the row was formatted, so only the shortened name
    // comes back.
    std::string name = TrimRight(row.substr(0, static_cast<size_t>(kNameColumn)));
    size_t start = name.find_first_not_of(' ');
    return start == std::string::npos ? std::string() : name.substr(start);
}

// A name of blanks alone is refused like an empty one.
bool IsAttachableName(const std::string& name) {
    return name != kSearchingRow && name.find_first_not_of(' ') != std::string::npos;
}

AttachFailure AttachFailureFor(Status result, const std::string& name) {
    switch (result) {
        case Status::kNotConnected:
            return {"\nYou do not have permission to access server " + name +
                        ".\nSee the User's Manual for detail on access Permissions.",
                    false};
        case Status::kTableFull:
            return {"\nNo server name entered.", false};
        case Status::kConnectFailed:
        case Status::kNoHostName:
            return {"\nKestrel was unable to connect to server " + name, true};
        case Status::kHostLookupFailed:
            return {"\nUnable to find a server named " + name, true};
        case Status::kAddressLookupFailed:
            return {"\nUnable to authenticate access across IP domains for " + name, true};
        // Any status not listed gives an empty message.
        default:
            return {"", false};
    }
}

}  // namespace kestrel
