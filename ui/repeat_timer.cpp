/*
 * Pairs a periodic toolkit timer with the window's E_TIMER mask bit. Start overwrites the id, so a
 * running timer must be stopped first.
 */
#include "ui/repeat_timer.h"

namespace kestrel {

void RepeatTimer::Start(WINDOW win, int32_t intervalMs) {
    window_ = win;
    xvt_win_set_event_mask(win, xvt_win_get_event_mask(win) | EventBit(E_TIMER));
    long id = xvt_timer_create(win, intervalMs);
    // A failed create returns 0, kept as -1 so that IsRunning is false.
    id_ = id != 0 ? id : -1;
}

void RepeatTimer::Stop() {
    if (window_ != NULL_WIN) {
        xvt_win_set_event_mask(window_, xvt_win_get_event_mask(window_) & ~EventBit(E_TIMER));
    }
    if (id_ != -1) {
        xvt_timer_destroy(id_);
    }
    id_ = -1;
}

}  // namespace kestrel
