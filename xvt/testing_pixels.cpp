// The test API's pixels: what a window or an open menu shows, read from the display, and PNG
// files of it.

#include <FL/fl_draw.H>
#include <png.h>

#include <cstdio>

#include "xvt/internal.h"
#include "xvt/testing.h"

namespace kestrel::xvt_test {

using namespace xvt_internal;

uint32_t Pixels::At(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) {
        return 0;
    }
    size_t i = (static_cast<size_t>(y) * width + x) * 3;
    return (uint32_t{rgb[i]} << 16) | (uint32_t{rgb[i + 1]} << 8) | rgb[i + 2];
}

int32_t Pixels::Count(const RCT& area, uint32_t rgb_colour) const {
    int32_t n = 0;
    for (int32_t y = area.top; y < area.bottom; ++y) {
        for (int32_t x = area.left; x < area.right; ++x) {
            n += At(x, y) == (rgb_colour & 0xFFFFFF) ? 1 : 0;
        }
    }
    return n;
}

namespace {

// The pixels of a drawable of the display's visual.
Pixels ReadDrawable(Drawable drawable, int32_t width, int32_t height) {
    Pixels out;
    XImage* image = XGetImage(fl_display, drawable, 0, 0, width, height, AllPlanes, ZPixmap);
    if (!image) {
        return out;
    }
    out.width = width;
    out.height = height;
    out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
    Visual* visual = fl_visual->visual;
    auto channel = [](unsigned long pixel, unsigned long mask) -> uint8_t {
        if (mask == 0) {
            return 0;
        }
        int shift = __builtin_ctzl(mask);
        unsigned long max = mask >> shift;
        return static_cast<uint8_t>(((pixel & mask) >> shift) * 255 / max);
    };
    size_t i = 0;
    for (int32_t y = 0; y < out.height; ++y) {
        for (int32_t x = 0; x < out.width; ++x) {
            unsigned long p = XGetPixel(image, x, y);
            out.rgb[i++] = channel(p, visual->red_mask);
            out.rgb[i++] = channel(p, visual->green_mask);
            out.rgb[i++] = channel(p, visual->blue_mask);
        }
    }
    XDestroyImage(image);
    return out;
}

Pixels Redrawn(Fl_Window* w);

}  // namespace

Pixels ReadPixels(WINDOW win) {
    WinRecord* rec = Live(win);
    if (!rec || !rec->pane || !rec->pane->pixmap_) {
        return Pixels{};
    }
    return ReadDrawable(rec->pane->pixmap_, rec->pane->pixmapWidth_, rec->pane->pixmapHeight_);
}

Pixels Capture(WINDOW topwin) {
    Pixels out;
    if (L().displayOpen && (topwin == NULL_WIN || topwin == L().screen)) {
        // What the server shows: everything drawn first, then the root window's pixels.
        Fl::flush();
        XSync(fl_display, False);
        return ReadDrawable(RootWindow(fl_display, fl_screen), DisplayWidth(fl_display, fl_screen),
                            DisplayHeight(fl_display, fl_screen));
    }
    WinRecord* rec = Live(topwin);
    if (!rec || !rec->top || !rec->top->shown()) {
        return out;
    }
    return Redrawn(rec->top);
}

Pixels CaptureOpenMenu() {
    Fl_Window* menu = Fl::first_window();
    if (!L().displayOpen || !menu || !menu->menu_window() || !menu->shown()) {
        return Pixels{};
    }
    return Redrawn(menu);
}

Pixels CaptureOpenBox() {
    Fl_Window* box = Fl::modal();
    if (!L().displayOpen || L().modalBoxes <= 0 || !box || !box->shown()) {
        return Pixels{};
    }
    return Redrawn(box);
}

namespace {

// The window drawn again, by the display's own drawing, into a pixmap of ours. (FLTK's image
// surface would not do: each pane's blit of its backing pixmap begins and ends an offscreen,
// which makes the surface current again, and that pushes a clip nobody pops; the clip regions
// under it leak and what is drawn after goes unclipped.)
Pixels Redrawn(Fl_Window* w) {
    Pixels out;
    Fl::flush();  // pending drawing goes to the display first: the drawing below clears damage
    Fl_Offscreen shot = fl_create_offscreen(w->w(), w->h());
    {
        fl_begin_offscreen(shot);
        fl_color(w->color());  // where nothing draws (the window has no box)
        fl_rectf(0, 0, w->w(), w->h());
        uchar damage = w->damage();
        w->clear_damage(FL_DAMAGE_ALL);
        static_cast<Fl_Widget*>(w)->draw();
        w->clear_damage(damage);
        fl_end_offscreen();
    }
    out = ReadDrawable(shot, w->w(), w->h());
    fl_delete_offscreen(shot);
    return out;
}

}  // namespace

bool SavePng(const Pixels& pixels, const std::string& path) {
    if (pixels.width <= 0 || pixels.height <= 0) {
        return false;
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = false;
    if (png && info && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, pixels.width, pixels.height, 8, PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int32_t y = 0; y < pixels.height; ++y) {
            png_write_row(png, pixels.rgb.data() + static_cast<size_t>(y) * pixels.width * 3);
        }
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    ok = std::fclose(file) == 0 && ok;
    return ok;
}

}  // namespace kestrel::xvt_test
