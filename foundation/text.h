#pragma once

// Text helpers shared across the tree. Those that need nothing of Kestrel live in the platform
// layer, which may not include this one; here they are the same functions.

#include <string>
#include <string_view>

#include "platform/config/text.h"

namespace kestrel {

using platform::HexDigit;
using platform::Trim;
using platform::TrimLeft;
using platform::TrimRight;
using platform::Upper;
using platform::UpperAscii;

// A parameter of the helpers below (it only views the text): a null C string counts as the
// empty text, so that absent attribute texts compare like empty ones.
class TextArg {
  public:
    TextArg(const char* text) : view_(text != nullptr ? text : "") {}
    TextArg(std::string_view text) : view_(text) {}
    TextArg(const std::string& text) : view_(text) {}

    std::string_view View() const { return view_; }

  private:
    std::string_view view_;
};

// Equal but for case; null and "" are equal.
inline bool EqualsNoCase(TextArg a, TextArg b) {
    return platform::EqualsNoCase(a.View(), b.View());
}

}  // namespace kestrel
