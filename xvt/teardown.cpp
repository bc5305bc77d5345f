// The end of the layer: every window destroyed in order and the layer state reset, at once or
// once the outermost loop has control again.

#include "xvt/internal.h"

namespace kestrel::xvt_internal {

void Teardown() {
    Layer& layer = L();
    if (!layer.running || layer.tearingDown) {
        return;
    }
    layer.tearingDown = true;
    // Every other top-level first, newest first (forms and dialogs before the main window),
    // then the task window's own E_DESTROY.
    for (;;) {
        WinRecord* newest = nullptr;
        for (WINDOW root : {layer.screen, layer.task}) {
            WinRecord* parent = Live(root);
            if (!parent) {
                continue;
            }
            for (WINDOW child : parent->children) {
                WinRecord* c = child == layer.task ? nullptr : Live(child);
                if (c && !c->dying && (!newest || c->serial > newest->serial)) {
                    newest = c;
                }
            }
        }
        if (!newest) {
            break;
        }
        DestroyWindow(newest->self);
    }
    if (layer.displayOpen && fl_display) {
        // The windows leave the screen now: the task window's end may wait for a while.
        XFlush(fl_display);
    }
    DestroyWindow(layer.task);
    if (WinRecord* screen = Any(layer.screen)) {
        screen->destroyed = true;
        Release(layer.screen);
    }
    for (uint64_t handle : layer.table.Handles()) {  // whatever a handler made during teardown
        Release(WindowOf(handle));
    }
    ClearPosted();
    for (auto& [id, timer] : layer.timers) {
        Fl::remove_timeout(TimerFired, reinterpret_cast<void*>(static_cast<intptr_t>(id)));
    }
    layer.timers.clear();
    layer.dirty.clear();
    Fl::remove_check(UpdateCheck);
    Fl::do_widget_deletion();
    if (layer.gc) {
        XFreeGC(fl_display, layer.gc);
        layer.gc = nullptr;
    }
    layer.screen = NULL_WIN;
    layer.task = NULL_WIN;
    layer.hook = nullptr;
    layer.creationHook = nullptr;
    layer.taskDestroyPending = false;
    layer.nestedLoops = 0;
    layer.busy = false;
    layer.trapped = NULL_WIN;
    layer.focusVobj = NULL_WIN;
    layer.focusTop = NULL_WIN;
    layer.focusWidget = nullptr;
    layer.modal.clear();
    layer.modalBoxes = 0;
    layer.running = false;
    layer.tearingDown = false;
}

void EndGrabbingMenu() {
    // A pulled-down menu (the menu bar's, a list button's) runs FLTK's own loop and holds the
    // pointer grab until it is closed; Escape closes it, as the user would, and control comes
    // back to our loops.
    Fl_Window* grab = Fl::grab();
    if (grab == nullptr || grab->parent() != nullptr) {
        return;
    }
    static char escape[] = "\033";
    Fl::e_keysym = FL_Escape;
    Fl::e_state = 0;
    Fl::e_text = escape;
    Fl::e_length = 1;
    Fl::handle(FL_KEYBOARD, grab);
}

bool TeardownIfPending() {
    if (!L().taskDestroyPending || L().nestedLoops > 0) {
        return false;
    }
    Teardown();
    return true;
}

}  // namespace kestrel::xvt_internal
