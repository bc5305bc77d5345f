/*
 * Turns a status code into text for a user: the number, then, when the code has a name, a colon
 * and that name as lower-case words.
 */
#include "foundation/status_text.h"

#include <cctype>
#include <string_view>

namespace kestrel {

namespace {

// "kSeparatorInValue" read as "separator in value".
std::string Words(std::string_view name) {
    std::string out;
    // Starts past the leading k; a space goes before each capital but the first, so kReadFailed
    // gives "read failed".
    for (size_t i = name.starts_with('k') ? 1 : 0; i < name.size(); ++i) {
        char c = name[i];
        if (std::isupper(static_cast<unsigned char>(c))) {
            if (!out.empty()) {
                out += ' ';
            }
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::string StatusText(int32_t result) {
    std::string text = "status " + std::to_string(result);
    std::string_view name = status::StatusName(result);
    return name.empty() ? text : text + ": " + Words(name);
}

}  // namespace kestrel
