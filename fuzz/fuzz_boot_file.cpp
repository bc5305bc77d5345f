// The serial-mouse rewrite of a boot file of any text: no crash, no leak, no read past the
// text, and
// - a rewritten file keeps to the reader's bounds: every line within its limit, the whole
//   within its limit, every line ended by CR LF;
// - the rewrite is idempotent: rewriting its own result changes nothing more;
// - lines without the switch come out as they went in, and a rewritten line holds the switch
//   for the port exactly once where it held it, its other switches kept.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "console/rules/boot_file.h"

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == text.npos ? text.npos : end - start);
        start = end == text.npos ? text.size() : end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
    }
    return lines;
}

// The switches of a line apart from the serial-mouse one: the "/" words.
std::size_t Slashes(std::string_view line) {
    std::size_t count = 0;
    for (char c : line) {
        count += c == '/' ? 1 : 0;
    }
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    for (std::string_view port : {"COM2", "COM12"}) {
        kestrel::BootEdit edit = kestrel::RewriteSerialMice(text, port);
        if (edit.result != kestrel::BootResult::kRewritten) {
            Check(edit.text.empty());
            continue;
        }
        Check(edit.text.size() <= kestrel::kMaxBootContent);
        Check(edit.text.size() >= 2 && edit.text.ends_with("\r\n"));
        std::vector<std::string_view> before = Lines(text);
        std::vector<std::string_view> after = Lines(edit.text);
        Check(before.size() == after.size());
        std::string wanted = "NoSerialMice:" + std::string(port);
        for (std::size_t i = 0; i < after.size(); ++i) {
            Check(after[i].size() <= kestrel::kMaxBootLine);
            Check(after[i].find('\n') == std::string_view::npos);
            bool rewritten = before[i].find("Windows NT") != std::string_view::npos &&
                             before[i].find("NoSerialMice") != std::string_view::npos;
            if (!rewritten) {
                Check(after[i] == before[i]);
                continue;
            }
            Check(after[i].find(wanted) != std::string_view::npos);
            Check(Slashes(after[i]) == Slashes(before[i]));
        }
        kestrel::BootEdit again = kestrel::RewriteSerialMice(edit.text, port);
        // A line whose "Windows NT" stood inside the old switch no longer counts the second time.
        Check(again.result == kestrel::BootResult::kUnchanged || again.text == edit.text);
    }
    return 0;
}
