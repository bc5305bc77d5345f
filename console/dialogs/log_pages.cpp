/*
 * Turns the server's log answers into the lines a viewer shows, and measures the columns they
 * stand in. An answer is first classified as records, end of log or failure; page text is gathered
 * up to a fixed size, split into lines, and each record is formatted by EventLine or DataLine. The
 * functions share no state beyond the constant limits and pictures.
 */
#include "console/dialogs/log_pages.h"

#include <array>

#include "ui/bound_text.h"

namespace kestrel {

namespace {

constexpr std::string_view kNines76 =
    "9999999999999999999999999999999999999999999999999999999999999999999999999999";
static_assert(kNines76.size() == 76);

// Each picture includes its trailing separator, so PictureChars gives 9 + 9 + 76 = 94 for an event
// line.
constexpr std::array<std::string_view, 3> kEventPictures = {"99/99/99 ", "99:99:99 ", kNines76};

// Each field's widest reading and the separator after it; the last has none.
constexpr std::array<std::string_view, 11> kDataPictures = {
    "99/99/99   ", "99:99:99   ", "999.9   ", "999.9   ", "999.9   ", "99.99   ",
    "99.99   ",    "999.9   ",    "999.9   ", "99.99   ", "999.9"};

}  // namespace

// The order of the tests matters: an answer of at most one character means the end even if it
// equals the request, while a longer echo of the request is a failure.
PageAnswer ClassifyPageAnswer(Status result, int32_t status, std::string_view sent,
                              std::string_view answer) {
    if (result != Status::kOk || status != 0) {
        return PageAnswer::kFailed;
    }
    if (answer.size() <= 1) {
        return PageAnswer::kEnd;
    }
    if (answer == sent) {
        return PageAnswer::kFailed;
    }
    // More records than one request asks for fails the whole answer. Blank lines do not count, as
    // PageLines drops them.
    if (PageLines(answer).size() > static_cast<size_t>(log_page::kRecordsPerRequest)) {
        return PageAnswer::kFailed;
    }
    return PageAnswer::kRecords;
}

void AppendToPage(std::string& page, std::string_view text) {
    // Besides saving work, this keeps the unsigned subtraction below from wrapping when the page
    // is already over the limit. Text that does not fit is cut, even in the middle of a record.
    if (page.size() >= log_page::kPageChars) {
        return;
    }
    page.append(text.substr(0, log_page::kPageChars - page.size()));
}

// Accepts both line endings and skips empty lines: "a\r\n\nb" gives "a" and "b". Longer lines are
// cut to kLineChars.
std::vector<std::string> PageLines(std::string_view page) {
    std::vector<std::string> lines;
    while (!page.empty()) {
        size_t end = page.find('\n');
        std::string_view line = page.substr(0, end);
        // Without a final newline the rest is taken whole. Adding 1 to npos would wrap to 0,
        // remove nothing and loop forever.
        page.remove_prefix(end == std::string_view::npos ? page.size() : end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (!line.empty()) {
            lines.emplace_back(line.substr(0, log_page::kLineChars));
        }
    }
    return lines;
}

// Drops the leading event number; a record no longer than that number is kept as it is.
std::string EventLine(std::string_view record) {
    if (record.size() > log_page::kEventNumberChars) {
        record.remove_prefix(log_page::kEventNumberChars);
    }
    return std::string(record.substr(0, log_page::kLineChars));
}

std::string DataLine(std::string_view record) {
    std::string line;
    line.reserve(record.size() + 20);
    for (char c : record) {
        if (line.size() >= log_page::kLineChars) {
            break;
        }
        if (c == ',') {
            line += log_page::kSeparator;
        } else {
            line += c;
        }
    }
    // The loop checks the length before it appends, so a separator of several characters can
    // overshoot the limit and is trimmed here.
    if (line.size() > log_page::kLineChars) {
        line.resize(log_page::kLineChars);
    }
    return line;
}

std::span<const std::string_view> EventColumnPictures() {
    return kEventPictures;
}

std::span<const std::string_view> DataColumnPictures() {
    return kDataPictures;
}

int32_t PictureChars(std::span<const std::string_view> pictures) {
    size_t chars = 0;
    for (std::string_view p : pictures) {
        chars += p.size();
    }
    return static_cast<int32_t>(chars);
}

// Each column starts where the one before it ends: left 10 with widths 50 and 30 gives 10 and 60.
// No widths give no starts.
std::vector<int32_t> ColumnStarts(int32_t left, std::span<const int32_t> widths) {
    std::vector<int32_t> starts;
    starts.reserve(widths.size());
    for (int32_t width : widths) {
        starts.push_back(left);
        left += width;
    }
    return starts;
}

bool IsAcceptableLogFileName(std::string_view name) {
    return name.find('\0') == std::string_view::npos &&
           CharactersAllowed(name, nullptr, log_page::kFileNameForbidden);
}

}  // namespace kestrel
