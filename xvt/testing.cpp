#include "xvt/testing.h"

#include <FL/Fl_Image_Surface.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/fl_draw.H>
#include <png.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "xvt/internal.h"

namespace kestrel::xvt_test {

using namespace xvt_internal;

namespace {

bool Busy() {
    Layer& layer = L();
    return !layer.dirty.empty() || layer.task_destroy_pending;
}

}  // namespace

bool DisplayAvailable() {
    if (L().display_open) {
        return true;
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        return false;
    }
    XCloseDisplay(d);
    return true;
}

bool Open(EVENT_HANDLER task_eh, XVT_CONFIG* config) { return StartLayer(task_eh, config); }

void Close() {
    if (!L().running) {
        return;
    }
    xvt_vobj_destroy(L().task);
    Pump();
    Teardown();  // a task window whose handler was gone still ends here
}

bool IsOpen() { return L().running; }

void Pump() {
    if (!L().display_open) {
        return;
    }
    // Fl::wait(0) handles what is ready (and runs the update check); two quiet rounds in a row
    // count as settled.
    int idle = 0;
    for (int round = 0; round < 100000 && idle < 2; ++round) {
        Fl::wait(0.0);
        TeardownIfPending();
        bool busy = Busy() || PostedPending() || Fl::ready();
        idle = busy ? 0 : idle + 1;
    }
}

bool RunUntil(const std::function<bool()>& done, double timeout_seconds, double step) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) {
            return done();
        }
        if (L().display_open) {
            Fl::wait(step);
            TeardownIfPending();
        }
    }
    return true;
}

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

Pixels ReadPixels(WINDOW win) {
    Pixels out;
    WinRecord* rec = Live(win);
    if (!rec || !rec->pane || !rec->pane->pixmap) {
        return out;
    }
    XImage* image = XGetImage(fl_display, rec->pane->pixmap, 0, 0, rec->pane->pixmap_width,
                              rec->pane->pixmap_height, AllPlanes, ZPixmap);
    if (!image) {
        return out;
    }
    out.width = rec->pane->pixmap_width;
    out.height = rec->pane->pixmap_height;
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

Pixels Capture(WINDOW topwin) {
    Pixels out;
    WinRecord* rec = Live(topwin);
    if (!rec || !rec->top || !rec->top->shown()) {
        return out;
    }
    Fl_Window* w = rec->top;
    auto surface = std::make_unique<Fl_Image_Surface>(w->w(), w->h());
    surface->set_current();
    surface->draw(w);
    std::unique_ptr<Fl_RGB_Image> image(surface->image());
    Fl_Display_Device::display_device()->set_current();
    if (!image || image->d() < 3) {
        return out;
    }
    out.width = image->w();
    out.height = image->h();
    out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
    const auto* data = reinterpret_cast<const uint8_t*>(image->data()[0]);
    int depth = image->d();
    int line = image->ld() ? image->ld() : out.width * depth;
    for (int32_t y = 0; y < out.height; ++y) {
        for (int32_t x = 0; x < out.width; ++x) {
            const uint8_t* p = data + y * line + x * depth;
            size_t i = (static_cast<size_t>(y) * out.width + x) * 3;
            out.rgb[i] = p[0];
            out.rgb[i + 1] = p[1];
            out.rgb[i + 2] = p[2];
        }
    }
    return out;
}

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

bool FireTimer(long id) {
    auto it = L().timers.find(id);
    if (it == L().timers.end()) {
        return false;
    }
    EVENT ev{};
    ev.type = E_TIMER;
    ev.v.timer.id = id;
    Dispatch(it->second.win, &ev);
    return true;
}

std::vector<long> Timers(WINDOW win) {
    std::vector<long> out;
    for (const auto& [id, timer] : L().timers) {
        if (win == NULL_WIN || timer.win == win) {
            out.push_back(id);
        }
    }
    return out;
}

bool PressCloseBox(WINDOW topwin) {
    WinRecord* rec = Live(topwin);
    if (!rec || !rec->top) {
        return false;
    }
    rec->top->do_callback();
    return true;
}

bool IsEnabled(WINDOW win) {
    WinRecord* rec = Live(win);
    return rec && rec->enabled;
}

bool IsVisible(WINDOW win) {
    WinRecord* rec = Live(win);
    return rec && rec->visible;
}

bool IsShown(WINDOW win) {
    WinRecord* rec = Live(win);
    if (!rec) {
        return false;
    }
    if (rec->top) {
        return rec->top->shown() && rec->top->visible();
    }
    return rec->pane && rec->pane->visible_r() && rec->pane->window() &&
           rec->pane->window()->shown();
}

bool IsBusyCursor() { return L().busy; }

int32_t BeepCount() { return L().beeps; }

int32_t DroppedPosts() { return xvt_internal::DroppedPosts(); }

std::vector<WINDOW> Children(WINDOW win) {
    WinRecord* rec = Live(win);
    return rec ? rec->children : std::vector<WINDOW>{};
}

WINDOW FindByTitle(const std::string& title) {
    for (uint64_t handle : L().table.Handles()) {
        WinRecord* rec = Live(WindowOf(handle));
        if (rec && rec->title == title) {
            return rec->self;
        }
    }
    return NULL_WIN;
}

size_t LiveHandleCount() { return L().table.Size(); }

RCT PendingUpdate(WINDOW win) {
    WinRecord* rec = Live(win);
    if (!rec || !rec->update || XEmptyRegion(rec->update)) {
        return RCT{};
    }
    XRectangle box;
    XClipBox(rec->update, &box);
    return xvt_layout::MakeRect(box.y, box.x, box.y + box.height, box.x + box.width);
}

void SetScreenSize(int32_t width, int32_t height) {
    L().screen_width_override = width;
    L().screen_height_override = height;
}

}  // namespace kestrel::xvt_test
