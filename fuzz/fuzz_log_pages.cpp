// The log viewers' pages of any server text: no crash, no leak, no read past the text, and
// - a page never grows past its bound, and what it takes is the start of what it was given;
// - every line of a page is within its bound, not empty, without a line feed, and a part of
//   the page;
// - an event or data line is within its bound;
// - a log file name that is accepted holds no separator and no control character.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "console/dialogs/log_pages.h"

namespace page = kestrel::log_page;

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);

    // The answer in two parts, as two requests bring them.
    std::string built;
    std::size_t half = size / 2;
    for (std::string_view part : {text.substr(0, half), text.substr(half)}) {
        std::string before = built;
        kestrel::AppendToPage(built, part);
        Check(built.size() <= page::kPageChars);
        Check(built.compare(0, before.size(), before) == 0);
        Check(std::string_view(built).substr(before.size()) ==
              part.substr(0, built.size() - before.size()));
    }

    std::vector<std::string> lines = kestrel::PageLines(built);
    for (const std::string& line : lines) {
        Check(!line.empty() && line.size() <= page::kLineChars);
        Check(line.find('\n') == std::string::npos);
        Check(built.find(line) != std::string::npos);
        Check(kestrel::EventLine(line).size() <= line.size());
        std::string data_line = kestrel::DataLine(line);
        Check(data_line.size() <= page::kLineChars);
    }

    (void)kestrel::ClassifyPageAnswer(kestrel::Status::kOk, 0, text.substr(0, half),
                                      text.substr(half));
    (void)kestrel::ClassifyPageAnswer(kestrel::Status::kLinkBusy, 0, text.substr(0, half),
                                      text.substr(half));
    if (kestrel::IsAcceptableLogFileName(text)) {
        Check(text.find_first_of(page::kFileNameForbidden) == std::string_view::npos);
    }
    return 0;
}
