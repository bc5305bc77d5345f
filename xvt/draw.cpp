// Drawing into the backing pixmaps, update regions and E_UPDATE, scrolling, fonts.

#include <FL/fl_draw.H>

#include <algorithm>
#include <cstring>
#include <string>

#include "xvt/code_page.h"
#include "xvt/internal.h"

namespace kestrel {
// Draws into each window's backing pixmap: shapes go through one shared Xlib GC and text through
// FLTK, after which the pane is marked for redraw. Tools, position and font live in the window's
// record, so setters take effect at the next draw call. Invalidated areas gather in the record's
// update region, and the window's handle waits in the layer's dirty list. DispatchUpdate then
// lends that region to the record as `painting` while the E_UPDATE handler runs, which clips what
// the handler draws. Font objects hold copies of a face, independent of the window they came from.
struct XvtFont {
    xvt_layout::FontSpec face;
};
}  // namespace kestrel

namespace kestrel::xvt_internal {
namespace {

// Reads the colour as red, green, blue from bit 16 down; the casts drop the top byte. 0x00FF8000
// gives 255, 128, 0.
unsigned long Pixel(COLOR c) {
    return fl_xpixel(static_cast<uchar>(c >> 16), static_cast<uchar>(c >> 8),
                     static_cast<uchar>(c));
}

XRectangle ToX(const RCT& r) {
    // An inverted rectangle is empty, not 65535 wide.
    return XRectangle{r.left, r.top, static_cast<unsigned short>(std::max(0, r.right - r.left)),
                      static_cast<unsigned short>(std::max(0, r.bottom - r.top))};
}

// The client area in the pane's own coordinates. MakeRect takes top, left, bottom, right, so the
// height comes before the width.
RCT ClientOf(const WinRecord& rec) {
    return xvt_layout::MakeRect(0, 0, rec.pane->h(), ClientWidth(rec));
}

// The record of a window that has a pixmap to draw into, or null.
WinRecord* Drawable(WINDOW win) {
    WinRecord* rec = Live(win);
    // Callers return on null, so a draw made before the pixmap exists is dropped, not queued.
    return rec && rec->pane && rec->pane->pixmap_ && L().running ? rec : nullptr;
}

// Our GC on the pixmap, set for the window's clip and the given X function.
GC Prepare(const WinRecord& rec, int function) {
    Layer& layer = L();
    // The GC is created once and serves every window, so the function and the clip left by the
    // last caller must be set again on each call. Colour and line attributes are left to the
    // caller.
    if (!layer.gc) {
        layer.gc = XCreateGC(fl_display, rec.pane->pixmap_, 0, nullptr);
        // Otherwise each XCopyArea of a scroll would also send exposure events.
        XSetGraphicsExposures(fl_display, layer.gc, False);
    }
    XSetFunction(fl_display, layer.gc, function);
    // XSetRegion copies the region into the GC, so the region may be freed later. Without the
    // other branch, the clip of a finished update would go on limiting later drawing.
    if (rec.painting) {
        XSetRegion(fl_display, layer.gc, rec.painting);
    } else {
        XSetClipMask(fl_display, layer.gc, None);
    }
    return layer.gc;
}

// GXequiv computes NOT (source XOR destination): a source bit of 0 flips the pixel's bit, a 1
// keeps it. Drawing the same shape a second time restores what was there. A mode other than M_XOR
// draws as plain copy.
int FunctionOf(const WinRecord& rec) {
    return rec.tools.mode == M_XOR ? GXequiv : GXcopy;
}

bool PenDrawn(const CPEN& pen) {
    return pen.pat != PAT_HOLLOW && pen.pat != PAT_NONE;
}
// Stricter than the pen test: a brush pattern other than PAT_SOLID fills nothing, while a pen
// draws unless it is hollow or none.
bool BrushDrawn(const CBRUSH& brush) {
    return brush.pat == PAT_SOLID;
}

// Widths up to 1 use X's thin line, width 0. CapNotLast omits its end pixel, so in a chain of
// lines the shared point is left to the next one: (0,0) to (10,0) paints x 0 to 9. Otherwise M_XOR
// would flip that point twice.
void SetPen(GC gc, const CPEN& pen) {
    int width = pen.width <= 1 ? 0 : pen.width;
    XSetLineAttributes(fl_display, gc, width, LineSolid, width == 0 ? CapNotLast : CapButt,
                       JoinMiter);
    XSetForeground(fl_display, gc, Pixel(pen.color));
}

void Damage(WinRecord* rec) {
    rec->pane->redraw();
}

// X takes unsigned sizes, so a negative one would turn huge. Callers rely on this check and pass
// differences that may be zero or less.
void Fill(const WinRecord& rec, GC gc, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (w > 0 && h > 0) {
        XFillRectangle(fl_display, rec.pane->pixmap_, gc, x, y, w, h);
    }
}

void RemoveFromDirty(WINDOW win) {
    auto& dirty = L().dirty;
    dirty.erase(std::remove(dirty.begin(), dirty.end(), win), dirty.end());
}

// Empty on purpose: the expiry of the timeout is what ends FLTK's wait.
void Wake(void*) {}

}  // namespace

Fl_Font FaceOf(const xvt_layout::FontSpec& face) {
    Fl_Font base = FL_HELVETICA;
    if (face.family == xvt_layout::FontFamily::kCourier) {
        base = FL_COURIER;
    } else if (face.family == xvt_layout::FontFamily::kTimes) {
        base = FL_TIMES;
    }
    // FLTK numbers the bold face of these families as the regular one plus FL_BOLD.
    return face.bold ? base + FL_BOLD : base;
}

// Sets FLTK's global current font, so it must come before fl_width, fl_height or fl_descent is
// asked about a window's text.
void SelectFont(const xvt_layout::FontSpec& face) {
    fl_font(FaceOf(face), std::max(face.pixels, 1));
}

// Drops the pending region only. `painting` is borrowed from a running DispatchUpdate, which frees
// it.
void FreeRegions(WinRecord* rec) {
    rec->update.reset();
}

// Adds to the pending region without sending an event. A null rct means the whole client area; a
// null record is accepted because xvt_dwin_invalidate_rect passes its lookup straight in.
void InvalidateRegion(WinRecord* rec, const RCT* rct) {
    if (!rec || !rec->pane) {
        return;
    }
    RCT area = ClientOf(*rec);
    if (rct) {
        area = xvt_layout::Intersect(*rct, area);
    }
    if (xvt_layout::IsEmpty(area)) {
        return;
    }
    if (!rec->update) {
        rec->update.reset(XCreateRegion());
    }
    XRectangle xr = ToX(area);
    XUnionRectWithRegion(&xr, rec->update.get(), rec->update.get());
    // The flag keeps a window from being listed twice, however many rectangles it gathers.
    if (!rec->dirtyListed) {
        rec->dirtyListed = true;
        L().dirty.push_back(rec->self);
    }
}

void DispatchUpdate(WINDOW win) {
    WinRecord* rec = Live(win);
    if (!rec) {
        return;
    }
    // Flag, list entry and region are all cleared before the handler runs, so an invalidation made
    // inside it starts a fresh region and lists the window again.
    rec->dirtyListed = false;
    RemoveFromDirty(win);
    UniqueRegion region = std::move(rec->update);
    if (!region || XEmptyRegion(region.get()) || !rec->pane) {
        return;
    }
    Region outer = rec->painting;  // an update inside an update's handler
    rec->painting = region.get();
    XRectangle box;
    XClipBox(region.get(), &box);
    EVENT ev{};
    ev.type = E_UPDATE;
    // The event carries the bounding box, while clipping uses the exact region. A box at x 10, y
    // 20, 30 wide and 40 high becomes top 20, left 10, bottom 60, right 40.
    ev.v.update.rct = xvt_layout::MakeRect(box.y, box.x, box.y + box.height, box.x + box.width);
    Dispatch(win, &ev);
    // The handler may have destroyed the window, so the record is looked up again and `rec` is not
    // touched. `painting` has to be put back here, since the region it points to is freed on
    // return.
    if (WinRecord* after = Any(win)) {
        after->painting = outer;
        if (after->pane) {
            Damage(after);
        }
    }
}

void DispatchPendingUpdates() {
    Layer& layer = L();
    // Each pass walks a copy, because DispatchUpdate erases from the list and handlers append to
    // it. Windows invalidated during a pass wait for the next one, and the limit of 16 stops a
    // handler that invalidates itself from looping forever.
    for (int pass = 0; pass < 16 && !layer.dirty.empty(); ++pass) {
        std::vector<WINDOW> dirty = layer.dirty;
        for (WINDOW win : dirty) {
            DispatchUpdate(win);
        }
    }
    if (!layer.dirty.empty()) {
        Fl::add_timeout(0.0, Wake);  // a handler that keeps invalidating: come back soon
    }
}

}  // namespace kestrel::xvt_internal

namespace kestrel {

using namespace xvt_internal;

// On failure the result is null and the caller's buffer is left untouched.
DRAW_CTOOLS* xvt_dwin_get_draw_ctools(WINDOW win, DRAW_CTOOLS* ctools) {
    WinRecord* rec = Live(win);
    if (!rec || !ctools) {
        return nullptr;
    }
    *ctools = rec->tools;
    return ctools;
}

void xvt_dwin_set_draw_ctools(WINDOW win, const DRAW_CTOOLS* ctools) {
    if (WinRecord* rec = Live(win); rec && ctools) {
        rec->tools = *ctools;
    }
}

// An unknown pen number leaves the current pen as it was.
void xvt_dwin_set_std_cpen(WINDOW win, int32_t std_pen) {
    WinRecord* rec = Live(win);
    if (!rec) {
        return;
    }
    switch (std_pen) {
        case TL_PEN_BLACK:
            rec->tools.pen = CPEN{1, PAT_SOLID, P_SOLID, COLOR_BLACK};
            break;
        case TL_PEN_HOLLOW:
            rec->tools.pen = CPEN{1, PAT_HOLLOW, P_SOLID, COLOR_BLACK};
            break;
        case TL_PEN_WHITE:
            rec->tools.pen = CPEN{1, PAT_SOLID, P_SOLID, COLOR_WHITE};
            break;
        default:
            break;
    }
}

void xvt_dwin_set_std_cbrush(WINDOW win, int32_t std_brush) {
    WinRecord* rec = Live(win);
    if (!rec) {
        return;
    }
    if (std_brush == TL_BRUSH_BLACK) {
        rec->tools.brush = CBRUSH{PAT_SOLID, COLOR_BLACK};
    } else if (std_brush == TL_BRUSH_WHITE) {
        rec->tools.brush = CBRUSH{PAT_SOLID, COLOR_WHITE};
    }
}

void xvt_dwin_set_cpen(WINDOW win, const CPEN* pen) {
    if (WinRecord* rec = Live(win); rec && pen) {
        rec->tools.pen = *pen;
    }
}

void xvt_dwin_set_cbrush(WINDOW win, const CBRUSH* brush) {
    if (WinRecord* rec = Live(win); rec && brush) {
        rec->tools.brush = *brush;
    }
}

void xvt_dwin_set_draw_mode(WINDOW win, int32_t mode) {
    if (WinRecord* rec = Live(win)) {
        rec->tools.mode = mode;
    }
}

void xvt_dwin_set_fore_color(WINDOW win, COLOR color) {
    if (WinRecord* rec = Live(win)) {
        rec->tools.fore_color = color;
    }
}

void xvt_dwin_set_back_color(WINDOW win, COLOR color) {
    if (WinRecord* rec = Live(win)) {
        rec->tools.back_color = color;
    }
}

// Ignores the draw mode and always copies. Inside E_UPDATE the clip still applies, so only the
// part being updated is cleared.
void xvt_dwin_clear(WINDOW win, COLOR color) {
    WinRecord* rec = Drawable(win);
    if (!rec) {
        return;
    }
    GC gc = Prepare(*rec, GXcopy);
    XSetForeground(fl_display, gc, Pixel(color));
    Fill(*rec, gc, 0, 0, rec->pane->pixmapWidth_, rec->pane->pixmapHeight_);
    Damage(rec);
}

void xvt_dwin_draw_rect(WINDOW win, const RCT* rct) {
    WinRecord* rec = Drawable(win);
    if (!rec || !rct || xvt_layout::IsEmpty(*rct)) {
        return;  // an empty rectangle draws nothing
    }
    const DRAW_CTOOLS& t = rec->tools;
    GC gc = Prepare(*rec, FunctionOf(*rec));
    int32_t l = rct->left, top = rct->top, w = rct->right - rct->left, h = rct->bottom - rct->top;
    int32_t pw = PenDrawn(t.pen) ? std::max<int32_t>(1, t.pen.width) : 0;
    // Keeps the border bands inside the rectangle. For 6 by 10 with a pen of 8, min(8, 3, 5) gives
    // 3; the interior is then 0 wide and Fill skips it.
    pw = std::min({pw, (w + 1) / 2, (h + 1) / 2});
    if (BrushDrawn(t.brush)) {
        // The interior only, so that no pixel is drawn twice (which would undo an inversion).
        XSetForeground(fl_display, gc, Pixel(t.brush.color));
        Fill(*rec, gc, l + pw, top + pw, w - 2 * pw, h - 2 * pw);
    }
    if (pw > 0) {
        XSetForeground(fl_display, gc, Pixel(t.pen.color));
        Fill(*rec, gc, l, top, w, pw);
        Fill(*rec, gc, l, top + h - pw, w, pw);
        // The side bands span the rows between the top and bottom bands, which own the corners.
        Fill(*rec, gc, l, top + pw, pw, h - 2 * pw);
        Fill(*rec, gc, l + w - pw, top + pw, pw, h - 2 * pw);
    }
    Damage(rec);
}

void xvt_dwin_draw_oval(WINDOW win, const RCT* rct) {
    WinRecord* rec = Drawable(win);
    if (!rec || !rct || xvt_layout::IsEmpty(*rct)) {
        return;
    }
    const DRAW_CTOOLS& t = rec->tools;
    GC gc = Prepare(*rec, FunctionOf(*rec));
    int32_t w = rct->right - rct->left, h = rct->bottom - rct->top;
    if (BrushDrawn(t.brush)) {
        XSetForeground(fl_display, gc, Pixel(t.brush.color));
        // X measures arcs in 64ths of a degree, so this is the full ellipse.
        XFillArc(fl_display, rec->pane->pixmap_, gc, rct->left, rct->top, w, h, 0, 360 * 64);
    }
    if (PenDrawn(t.pen)) {
        SetPen(gc, t.pen);
        // XDrawArc reaches one pixel beyond the size it is given. For left 0 and right 10, passing
        // 9 makes a thin outline touch x 0 to 9 and stay within the rectangle.
        XDrawArc(fl_display, rec->pane->pixmap_, gc, rct->left, rct->top, w - 1, h - 1, 0,
                 360 * 64);
    }
    Damage(rec);
}

void xvt_dwin_draw_polygon(WINDOW win, const PNT* points, int32_t count) {
    WinRecord* rec = Drawable(win);
    if (!rec || !points || count < 2) {
        return;
    }
    const DRAW_CTOOLS& t = rec->tools;
    std::vector<XPoint> xp;
    xp.reserve(count + 1);
    for (int32_t i = 0; i < count; ++i) {
        xp.push_back(XPoint{points[i].h, points[i].v});
    }
    GC gc = Prepare(*rec, FunctionOf(*rec));
    // Two points enclose nothing and get the outline only. Complex lets the polygon cross itself.
    if (BrushDrawn(t.brush) && count >= 3) {
        XSetForeground(fl_display, gc, Pixel(t.brush.color));
        XFillPolygon(fl_display, rec->pane->pixmap_, gc, xp.data(), count, Complex,
                     CoordModeOrigin);
    }
    if (PenDrawn(t.pen)) {
        // Repeating the first point closes the outline. It is added after the fill, which uses the
        // caller's count.
        xp.push_back(xp.front());
        SetPen(gc, t.pen);
        XDrawLines(fl_display, rec->pane->pixmap_, gc, xp.data(), static_cast<int>(xp.size()),
                   CoordModeOrigin);
    }
    Damage(rec);
}

void xvt_dwin_draw_set_pos(WINDOW win, PNT pnt) {
    if (WinRecord* rec = Live(win)) {
        rec->pos = pnt;
    }
}

PNT xvt_dwin_get_pos(WINDOW win) {
    WinRecord* rec = Live(win);
    return rec ? rec->pos : PNT{};
}

void xvt_dwin_draw_line(WINDOW win, PNT pnt) {
    WinRecord* rec = Live(win);
    if (!rec) {
        return;
    }
    // The position moves on even when nothing can be drawn, so a chain of lines continues from the
    // right point after a hollow pen or a missing pixmap.
    PNT from = rec->pos;
    rec->pos = pnt;  // the end point is the next line's start
    if (!Drawable(win) || !PenDrawn(rec->tools.pen)) {
        return;
    }
    GC gc = Prepare(*rec, FunctionOf(*rec));
    SetPen(gc, rec->tools.pen);
    XDrawLine(fl_display, rec->pane->pixmap_, gc, from.h, from.v, pnt.h, pnt.v);
    Damage(rec);
}

// `y` is the baseline. A negative `len` means that `s` ends in a null; otherwise `len` bytes are
// read and no terminator is needed.
void xvt_dwin_draw_text(WINDOW win, int32_t x, int32_t y, const char* s, int32_t len) {
    WinRecord* rec = Drawable(win);
    if (!rec || !s) {
        return;
    }
    size_t n = len < 0 ? std::strlen(s) : static_cast<size_t>(len);
    if (n == 0) {
        return;
    }
    const std::string text = xvt_text::ToFltk(std::string_view(s, n));
    SelectFont(rec->font);
    if (rec->tools.opaque_text) {
        GC gc = Prepare(*rec, GXcopy);
        XSetForeground(fl_display, gc, Pixel(rec->tools.back_color));
        // With a height of 16, a descent of 4 and y 50, the background covers y 38 up to 54.
        int ascent = fl_height() - fl_descent();
        Fill(*rec, gc, x, y - ascent,
             static_cast<int32_t>(fl_width(text.data(), static_cast<int>(text.size())) + 0.5),
             fl_height());
    }
    // Text ignores the X drawing function: in the xor mode it is drawn as in copy mode.
    COLOR c = rec->tools.fore_color;
    Fl_Offscreen pixmap = rec->pane->pixmap_;
    UniqueRegion clip;
    // FLTK draws with its own GC, so the clip set by Prepare does not reach the text. It gets a
    // copy of the region because it frees what it is given, and `painting` belongs to
    // DispatchUpdate.
    if (rec->painting) {
        clip.reset(XCreateRegion());
        XUnionRegion(rec->painting, clip.get(), clip.get());
    }
    {
        fl_begin_offscreen(pixmap);
        if (clip) {
            fl_clip_region(clip.release());  // FLTK owns it from here
        }
        SelectFont(rec->font);
        fl_color(static_cast<uchar>(c >> 16), static_cast<uchar>(c >> 8), static_cast<uchar>(c));
        fl_draw(text.data(), static_cast<int>(text.size()), x, y);
        fl_end_offscreen();
    }
    Damage(rec);
}

void xvt_dwin_invalidate_rect(WINDOW win, const RCT* rct) {
    InvalidateRegion(Live(win), rct);
}

BOOLEAN xvt_dwin_is_update_needed(WINDOW win, const RCT* rct) {
    WinRecord* rec = Live(win);
    if (!rec || !rct || xvt_layout::IsEmpty(*rct)) {
        return false;
    }
    if (!rec->painting) {
        return true;  // outside E_UPDATE everything may be drawn
    }
    // A partial overlap also counts as needing the update.
    return XRectInRegion(rec->painting, rct->left, rct->top, rct->right - rct->left,
                         rct->bottom - rct->top) != RectangleOut;
}

// Sends the pending E_UPDATE before returning; with nothing pending, no event is sent.
void xvt_dwin_update(WINDOW win) {
    DispatchUpdate(win);
}

void xvt_dwin_scroll_rect(WINDOW win, const RCT* rct, int32_t dh, int32_t dv) {
    WinRecord* rec = Drawable(win);
    if (!rec) {
        return;
    }
    RCT client = ClientOf(*rec);
    RCT area = rct ? xvt_layout::Intersect(*rct, client) : client;
    xvt_layout::ScrollPlan plan = xvt_layout::PlanScroll(area, dh, dv);
    if (plan.copy) {
        GC gc = Prepare(*rec, GXcopy);
        // Removes the clip Prepare may have set, so a scroll made inside E_UPDATE moves the whole
        // area. The next Prepare sets the clip again.
        XSetClipMask(fl_display, gc, None);
        XCopyArea(fl_display, rec->pane->pixmap_, rec->pane->pixmap_, gc, plan.from.left,
                  plan.from.top, plan.from.right - plan.from.left, plan.from.bottom - plan.from.top,
                  plan.to.left, plan.to.top);
        if (rec->update) {
            // Pending repaints inside the area travel with the pixels.
            UniqueRegion inside(XCreateRegion());
            UniqueRegion box(XCreateRegion());
            Region update = rec->update.get();
            XRectangle xr = ToX(area);
            XUnionRectWithRegion(&xr, box.get(), box.get());
            XIntersectRegion(update, box.get(), inside.get());
            // Only the part inside the area moves; the rest stays pending where it was. With an
            // area of rows 0 to 100 and dv -30, pending rows 40 to 60 become 10 to 30, while rows
            // 10 to 20 leave the area and are cut off by the second intersection.
            XSubtractRegion(update, box.get(), update);
            XOffsetRegion(inside.get(), dh, dv);
            XIntersectRegion(inside.get(), box.get(), inside.get());
            XUnionRegion(update, inside.get(), update);
        }
        Damage(rec);
    }
    // Must follow the shift above, or the newly exposed strips would be moved along with the old
    // damage. It runs even when nothing was copied.
    for (int32_t i = 0; i < plan.exposedCount; ++i) {
        InvalidateRegion(rec, &plan.exposed[i]);
    }
}

// --- fonts ------------------------------------------------------------------------------

void xvt_dwin_set_font_native_desc(WINDOW win, const char* desc) {
    WinRecord* rec = Live(win);
    // Parsed into a local, so a description that fails to parse leaves the window's font alone.
    xvt_layout::FontSpec face;
    if (rec && desc && xvt_layout::ParseNativeFontDesc(desc, &face)) {
        rec->font = face;
    }
}

// Leading is always reported as 0. Without a live window or an open display the other values are 0
// too, and each output pointer may be null.
void xvt_dwin_get_font_metrics(WINDOW win, int32_t* leading, int32_t* ascent, int32_t* descent) {
    WinRecord* rec = Live(win);
    int32_t l = 0, a = 0, d = 0;
    if (rec && L().displayOpen) {
        SelectFont(rec->font);
        d = fl_descent();
        a = fl_height() - d;
    }
    if (leading) {
        *leading = l;
    }
    if (ascent) {
        *ascent = a;
    }
    if (descent) {
        *descent = d;
    }
}

int32_t xvt_dwin_get_text_width(WINDOW win, const char* s, int32_t len) {
    WinRecord* rec = Live(win);
    if (!rec || !s || !L().displayOpen) {
        return 0;
    }
    // The length counts characters of the single-byte text; FLTK measures their UTF-8.
    size_t n = len < 0 ? std::strlen(s) : static_cast<size_t>(len);
    const std::string text = xvt_text::ToFltk(std::string_view(s, n));
    SelectFont(rec->font);
    // Rounds to the nearest pixel: 41.6 gives 42.
    return static_cast<int32_t>(fl_width(text.data(), static_cast<int>(text.size())) + 0.5);
}

// In pixels, whereas xvt_font_set_size takes points.
int32_t xvt_dwin_get_font_size(WINDOW win) {
    WinRecord* rec = Live(win);
    return rec ? rec->font.pixels : 0;
}

// Returns a new object holding a copy of the face; the caller must release it with
// xvt_font_destroy.
FONT_OBJ xvt_dwin_get_font(WINDOW win) {
    WinRecord* rec = Live(win);
    return rec ? new XvtFont{rec->font} : nullptr;
}

// Copies the face, so the caller still owns the font and may destroy it right away.
void xvt_dwin_set_font(WINDOW win, FONT_OBJ font) {
    if (WinRecord* rec = Live(win); rec && font) {
        rec->font = font->face;
    }
}

FONT_OBJ xvt_font_create() {
    return new XvtFont{};
}

void xvt_font_set_family(FONT_OBJ font, const char* family) {
    if (font && family) {
        font->face.family = xvt_layout::FamilyFromName(family);
    }
}

void xvt_font_set_size(FONT_OBJ font, int32_t points) {
    if (font && points > 0) {
        font->face.pixels = xvt_layout::PointsToPixels(points);
    }
}

void xvt_font_set_style(FONT_OBJ font, uint32_t style) {
    if (font) {
        // XVT_FS_BOLD is the one style bit read; a style without it turns bold off.
        font->face.bold = (style & XVT_FS_BOLD) != 0;
    }
}

void xvt_font_destroy(FONT_OBJ font) {
    delete font;
}

}  // namespace kestrel
