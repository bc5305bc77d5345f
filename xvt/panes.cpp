// The FLTK classes of windows: a top-level window and the pane that holds a window's drawing
// and its controls.

#include <FL/fl_draw.H>

#include <algorithm>

#include "xvt/internal.h"

namespace kestrel::xvt_internal {

XvtPane::XvtPane(WINDOW owner_win, int x, int y, int w, int h)
    : Fl_Group(x, y, w, h), owner_(owner_win) {
    Fl_Group::end();
    resizable(nullptr);
    box(FL_NO_BOX);
    clip_children(1);
    Reallocate(w, h);
}

XvtPane::~XvtPane() {
    if (pixmap_) {
        fl_delete_offscreen(pixmap_);
    }
}

void XvtPane::Reallocate(int32_t width, int32_t height) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    if (pixmap_ && width == pixmapWidth_ && height == pixmapHeight_) {
        return;
    }
    Fl_Offscreen fresh = XCreatePixmap(fl_display, RootWindow(fl_display, fl_screen), width, height,
                                       fl_visual->depth);
    GC gc = XCreateGC(fl_display, fresh, 0, nullptr);
    XSetForeground(fl_display, gc, fl_xpixel(255, 255, 255));
    XFillRectangle(fl_display, fresh, gc, 0, 0, width, height);
    if (pixmap_) {
        XCopyArea(fl_display, pixmap_, fresh, gc, 0, 0, std::min(width, pixmapWidth_),
                  std::min(height, pixmapHeight_), 0, 0);
        fl_delete_offscreen(pixmap_);
    }
    XFreeGC(fl_display, gc);
    pixmap_ = fresh;
    pixmapWidth_ = width;
    pixmapHeight_ = height;
}

void XvtPane::draw() {
    if ((damage() & ~FL_DAMAGE_CHILD) && pixmap_) {
        fl_copy_offscreen(x(), y(), std::min(w(), pixmapWidth_), std::min(h(), pixmapHeight_),
                          pixmap_, 0, 0);
    }
    draw_children();
}

void XvtPane::resize(int nx, int ny, int nw, int nh) {
    int dx = nx - x();
    int dy = ny - y();
    bool sized = nw != w() || nh != h();
    Fl_Widget::resize(nx, ny, nw, nh);
    // Children keep their place in the pane (FLTK coordinates are window-relative).
    for (int i = 0; i < children(); ++i) {
        Fl_Widget* c = child(i);
        c->resize(c->x() + dx, c->y() + dy, c->w(), c->h());
    }
    if (sized) {
        Reallocate(nw, nh);
    }
    redraw();
    WinRecord* rec = Live(owner_);
    if (rec && rec->vbar) {
        PlaceScrollbar(rec);
    }
    if (sized && rec) {
        // A top-level's size belongs to the top-level's handle; the pane carries it.
        SizeChanged(owner_, ClientWidth(*rec), nh);
    }
}

XvtTopWindow::XvtTopWindow(WINDOW owner_win, int x, int y, int w, int h)
    : Fl_Double_Window(x, y, w, h), owner_(owner_win) {
    Fl_Double_Window::end();
    resizable(nullptr);
    box(FL_NO_BOX);
    callback([](Fl_Widget* widget, void*) {
        // The close box asks; the window's handler decides (and destroys it).
        auto* top = static_cast<XvtTopWindow*>(widget);
        if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) {
            return;  // Esc is a key for the window, never a close request
        }
        if (InputBlocked(top->owner_)) {
            return;  // disabled, or below a modal window: it cannot be closed now
        }
        if (top->owner_) {
            EVENT ev{};
            ev.type = E_CLOSE;
            Dispatch(top->owner_, &ev);
        }
    });
}

void XvtTopWindow::show() {
    Fl_Double_Window::show();
    MarkDesktopWindow(this);
}

void XvtTopWindow::resize(int nx, int ny, int nw, int nh) {
    const bool sized = nw != w() || nh != h();
    Fl_Double_Window::resize(nx, ny, nw, nh);
    WinRecord* rec = Live(owner_);
    if (sized && rec && !rec->dialogStyle && (rec->flags & WSF_SIZE) != 0) {
        // FLTK fixes the size range of a window without a resizable widget whenever the program
        // resizes it; a sizable window stays sizable for the user (its handler keeps its own
        // minimum on E_SIZE).
        size_range(1, 1);
    }
    if (rec && rec->menu && rec->menu->bar) {
        rec->menu->bar->resize(0, 0, nw, menuHeight_);
    }
    if (pane_) {
        pane_->resize(0, menuHeight_, nw, std::max(0, nh - menuHeight_));
    }
}

}  // namespace kestrel::xvt_internal
