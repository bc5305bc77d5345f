#pragma once

// A value pane's text with its value fill: a palette index, or the pane's own fill.

#include <cstdint>
#include <ostream>
#include <string>

namespace kestrel {

inline constexpr int32_t kOwnFill = -1;

struct PaneText {
    std::string text;
    int32_t fill = kOwnFill;

    bool operator==(const PaneText&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const PaneText& shown) {
    return out << '"' << shown.text << "\" fill " << shown.fill;
}

}  // namespace kestrel
