/*
 * Keeps the latest last-events text and a loss flag from the updates passed to Notify, and turns
 * them into drawable lines only when Lines is called. A loss drops the text, so after
 * communication returns nothing shows until another text arrives. The layout is computed apart
 * from that state, from sizes alone.
 */
#include "console/rules/last_events.h"

#include "comm/attribute_codes.h"
#include "console/rules/console_codes.h"
#include "console/rules/number_text.h"
#include "foundation/status.h"

namespace kestrel {

std::vector<std::string> LastEventLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (lines.size() < kLastEventLines) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            break;
        }
        std::string_view line(text.data() + start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // The length test keeps substr from throwing on a line shorter than the prefix;
        // "1234567Power failed" shows as "Power failed".
        lines.push_back(line.size() > kLastEventPrefixLength
                            ? Cut(line.substr(kLastEventPrefixLength), kLastEventShownLength)
                            : std::string());
        start = end + 1;
    }
    return lines;
}

PaneUpdate LastEventsState::Notify(int32_t code, const char* value) {
    std::string_view text = value != nullptr ? value : "";
    if (code == console_code::kLastEvents) {
        // A null or empty value is not of size 1, so it replaces the held text and the pane goes
        // blank.
        if (text.size() == 1) {
            return {status::kBeyondEnd, false};
        }
        text_ = std::string(text);
        return {status::kOk, true};
    }
    if (code == kCommState) {
        int32_t state = IntegerValue(text);
        if (state == kCommunicating) {
            lost_ = false;
            return {status::kOk, true};
        }
        if (state == kCommLost) {
            text_.reset();
            lost_ = true;
            return {status::kOk, true};
        }
    }
    return {};
}

std::vector<std::string> LastEventsState::Lines() const {
    if (lost_ || !text_) {
        return {};
    }
    return LastEventLines(*text_);
}

LastEventsLayout LastEventsLayoutOf(int32_t clientTop, int32_t clientHeight, int32_t lineHeight) {
    // For top 0, height 42 and line height 16: band 20, offset 2, lines at 2 and 24, separator at
    // 20.
    LastEventsLayout layout{};
    layout.band = (clientHeight - 2) / 2;
    layout.offset = (layout.band - lineHeight) / 2;
    for (std::size_t n = 0; n < kLastEventLines; ++n) {
        layout.lineTop[n] = clientTop + static_cast<int32_t>(n) * (layout.band + 2) + layout.offset;
    }
    layout.separatorY = clientTop + layout.band;
    return layout;
}

}  // namespace kestrel
