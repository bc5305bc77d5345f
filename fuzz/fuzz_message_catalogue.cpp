// appsaver's message catalogue of any text, and its message texts with inserts: no crash, no
// leak, no read past the text, and inserts are put in as text: an insert that looks like an
// insert ("%1") is never expanded again.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "appsaver/messages.h"

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

std::string Replaced(std::string text, char marker, std::string_view with) {
    std::string out;
    for (char c : text) {
        if (c == marker) {
            out += with;
        } else {
            out += c;
        }
    }
    return out;
}

void CheckInserts(const std::string& pattern) {
    if (pattern.find('\x01') != std::string::npos || pattern.find('\x02') != std::string::npos) {
        return;
    }
    std::string marked = kestrel::FormatMessageText(pattern, {"\x01", "\x02"});
    std::string literal = kestrel::FormatMessageText(pattern, {"%1", "%2!s!"});
    Check(Replaced(Replaced(marked, '\x01', "%1"), '\x02', "%2!s!") == literal);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int file = memfd_create("kestrel-catalogue", MFD_CLOEXEC);
    static std::string path = "/proc/self/fd/" + std::to_string(file);
    std::string_view text(reinterpret_cast<const char*>(data), size);
    Check(ftruncate(file, 0) == 0);
    Check(pwrite(file, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()));
    kestrel::MessageCatalogue catalogue;
    Check(catalogue.Load(path) == 0);
    // The texts of the ids the lines name, and each line itself as a pattern.
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = std::min(text.find('\n', start), text.size());
        std::string line(text.substr(start, end - start));
        start = end + 1;
        CheckInserts(line);
        std::string found;
        std::size_t equals = line.find('=');
        if (equals != std::string::npos) {
            uint32_t id =
                static_cast<uint32_t>(std::strtoul(line.substr(0, equals).c_str(), nullptr, 0));
            if (catalogue.Find(id, &found)) {
                Check(found.find('\n') == std::string::npos);
                CheckInserts(found);
            }
        }
    }
    return 0;
}
