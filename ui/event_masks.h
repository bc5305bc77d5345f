#pragma once

// The events the window classes ask the toolkit layer for, by name.

#include "xvt/xvt.h"

namespace kestrel {

// A pane: made, sized, painted and gone; a click, a key, and the console's own messages.
inline constexpr EVENT_MASK kPaneEvents =
    EventBit(E_CREATE) | EventBit(E_DESTROY) | EventBit(E_SIZE) | EventBit(E_UPDATE) |
    EventBit(E_MOUSE_DOWN) | EventBit(E_CHAR) | EventBit(E_USER);
// A pane that also opens something on a double click.
inline constexpr EVENT_MASK kClickablePaneEvents = kPaneEvents | EventBit(E_MOUSE_DBL);
// A top-level window: a pane that can be closed and carries a menu bar.
inline constexpr EVENT_MASK kTopWindowEvents =
    kPaneEvents | EventBit(E_CLOSE) | EventBit(E_COMMAND);
// A dialog: a pane that can be closed, takes the focus and hears from its controls.
inline constexpr EVENT_MASK kDialogEvents =
    kPaneEvents | EventBit(E_FOCUS) | EventBit(E_CLOSE) | EventBit(E_CONTROL);

// Window flags the layer accepts and ignores, kept as the windows have always been made.
inline constexpr uint32_t kIgnoredWindowFlag10 = 0x10;
inline constexpr uint32_t kIgnoredWindowFlag80 = 0x80;

}  // namespace kestrel
