#pragma once

// The log viewers' display-free rules: what a page request's answer means, how a page becomes
// the lines of a list, the column pictures and where the columns start, and which log file
// names the server may be given.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/status.h"

namespace kestrel {

namespace log_page {
// The server answers a request with the records from the number sent on, at most five.
inline constexpr int32_t kRecordsPerRequest = 5;
inline constexpr int32_t kRequestsPerPage = 6;
inline constexpr int32_t kRecordsPerPage = kRecordsPerRequest * kRequestsPerPage;
// A page holds at most this many characters; the rest of an answer is cut off.
inline constexpr size_t kPageChars = 7499;
// A shown line holds at most this many characters.
inline constexpr size_t kLineChars = 255;
// The list shows at most this many lines: reading stops there even when the server keeps
// answering records, so that a server that never ends its log cannot hold the viewer for ever.
inline constexpr int32_t kMaxLines = 120000;
// Event records begin with their number and a blank, which the viewer does not show.
inline constexpr size_t kEventNumberChars = 7;
inline constexpr const char* kSeparator = "   ";
// What a log file name must not hold: the protocol's separators and every control character.
inline constexpr const char* kFileNameForbidden =
    "|~\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10"
    "\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f\x7f";
}  // namespace log_page

// What one page request's answer is.
enum class PageAnswer {
    kRecords,  // records to show
    kEnd,      // no more records: one character ("0") or nothing
    kFailed,   // the request failed; what came back is not a part of the log
};
// `result` is the group read's, `status` the item's; `sent` the record number as sent. A value
// that still reads as the number sent is what a failed request leaves behind, and one of more
// than kRecordsPerRequest records is no page of the server's record file.
PageAnswer ClassifyPageAnswer(Status result, int32_t status, std::string_view sent,
                              std::string_view answer);

// Appends as much of `text` as the page has room for (kPageChars in all).
void AppendToPage(std::string& page, std::string_view text);

// The page's lines, split at line feeds; empty lines are dropped, a carriage return before the
// line feed goes, and each line is cut at kLineChars.
std::vector<std::string> PageLines(std::string_view page);

// An event record as shown: a record longer than its number loses the number; a shorter one is
// shown as it is.
std::string EventLine(std::string_view record);
// A data record as shown: its commas become the column separator, the line cut at kLineChars.
std::string DataLine(std::string_view record);

// The widest text of each column, separators included: the list's font is fitted to them and
// the column labels are placed by them.
std::span<const std::string_view> EventColumnPictures();
std::span<const std::string_view> DataColumnPictures();
// The characters of all the pictures together.
int32_t PictureChars(std::span<const std::string_view> pictures);
// Where each column starts, from the list's left edge and each column's width.
std::vector<int32_t> ColumnStarts(int32_t left, std::span<const int32_t> widths);

// Whether the server may be given the text as a log file name: nothing of kFileNameForbidden
// (the protocol's separators, tab, line breaks and the other control characters).
bool IsAcceptableLogFileName(std::string_view name);

}  // namespace kestrel
