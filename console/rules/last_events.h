#pragma once

// LastEventsPane: the first two lines of the server's last-events text (5007), each without
// its seven-character record number, and nothing while communication is lost.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrel {

inline constexpr std::size_t kLastEventPrefixLength = 7;
inline constexpr std::size_t kLastEventShownLength = 91;
inline constexpr std::size_t kLastEventLines = 2;

// The lines to draw: of the text's LF-ended lines (a last line without LF is not one), at
// most two, each without its first seven characters (a shorter line shows empty) and cut to
// 91 characters. A CR before the LF is dropped with it.
std::vector<std::string> LastEventLines(const std::string& text);

// What a pane does with an update: its result, and whether it is redrawn.
struct PaneUpdate {
    int32_t result = 0;
    bool redraw = false;

    bool operator==(const PaneUpdate&) const = default;
};

class LastEventsState {
  public:
    // 5007: a text of exactly one character is ignored (69, the end of the log), any other
    // replaces the held one; 207 = 302 ends a loss, 381 drops the text and marks the loss.
    PaneUpdate Notify(int32_t code, const char* value);
    // What Draw shows: nothing while lost or without a text.
    std::vector<std::string> Lines() const;
    bool Lost() const { return lost_; }

  private:
    std::optional<std::string> text_;
    bool lost_ = false;
};

// Where the pane draws, for a client area of `clientHeight` from `clientTop` and a font of
// `lineHeight`: two bands of height `band` (half of the height less 2), each line `offset`
// into its band, and the separator between them.
struct LastEventsLayout {
    int32_t band;
    int32_t offset;
    int32_t lineTop[kLastEventLines];
    int32_t separatorY;
};
LastEventsLayout LastEventsLayoutOf(int32_t clientTop, int32_t clientHeight, int32_t lineHeight);

}  // namespace kestrel
