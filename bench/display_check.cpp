/*
 * Probes the display that DISPLAY names by opening a connection and closing it at once; only
 * failure is reported.
 */
#include "bench/display_check.h"

#include <X11/Xlib.h>

#include <cstdio>

namespace kestrel::bench {

bool HaveDisplayOrSay(const char* program) {
    if (Display* display = XOpenDisplay(nullptr)) {
        XCloseDisplay(display);
        return true;
    }
    std::fprintf(stderr, "%s: no X display (DISPLAY): skipped\n", program);
    return false;
}

}  // namespace kestrel::bench
