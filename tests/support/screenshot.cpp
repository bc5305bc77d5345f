// screenshot PATH [TITLE]: saves what the X display ($DISPLAY) shows as an RGB PNG; with a
// title, only the top-level window of that title (scripts/demo --headless saves the live
// console's main window so).

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Cuts one colour out of a pixel and scales it to 0..255, whatever the width of its mask. With
// mask 0xF800, shift is 11 and max is 31, so a field of 31 gives 255 and one of 16 gives 16 * 255
// / 31 = 131.
unsigned char Channel(unsigned long pixel, unsigned long mask) {
    // A zero mask has no lowest set bit to count, and max would become a zero divisor.
    if (mask == 0) {
        return 0;
    }
    int shift = __builtin_ctzl(mask);
    unsigned long max = mask >> shift;
    return static_cast<unsigned char>(((pixel & mask) >> shift) * 255 / max);
}

// Expects rgb to hold width * height * 3 bytes, rows from the top with no padding between them.
// False when the file cannot be opened, encoded or closed.
bool WritePng(const char* path, int width, int height, const std::vector<unsigned char>& rgb) {
    FILE* file = std::fopen(path, "wb");
    if (file == nullptr) {
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = false;
    // libpng reports an error by jumping back here with a nonzero value; the body is then skipped
    // and ok stays false.
    if (png && info && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                     8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < height; ++y) {
            // The cast comes first so that the offset is computed in size_t and not in int.
            png_write_row(png, rgb.data() + static_cast<std::size_t>(y) * width * 3);
        }
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    // fclose stands first so that the file is closed even after an error; it also reports a
    // failure to write out the last buffered bytes.
    return std::fclose(file) == 0 && ok;
}

struct Area {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The area on the screen of the mapped top-level window with the title.
bool FindWindow(Display* display, const char* title, Area& area) {
    Window root = DefaultRootWindow(display);
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    bool found = false;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) {
        return false;
    }
    // XQueryTree lists the children from the bottom of the stack up, so of several viewable
    // windows with the same title the lowest is taken.
    for (unsigned int i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        XWindowAttributes attributes{};
        Window child = 0;
        if (XFetchName(display, children[i], &name) && name) {
            // The order matters: map_state may be read only after the attributes were fetched, and
            // a window that is not viewable has no picture on the screen.
            found =
                std::strcmp(name, title) == 0 &&
                XGetWindowAttributes(display, children[i], &attributes) &&
                attributes.map_state == IsViewable &&
                XTranslateCoordinates(display, children[i], root, 0, 0, &area.x, &area.y, &child);
            XFree(name);
        }
        if (found) {
            area.width = attributes.width;
            area.height = attributes.height;
        }
    }
    XFree(children);
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: screenshot PATH [TITLE]\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "screenshot: cannot open the display\n");
        return 1;
    }
    int screen = DefaultScreen(display);
    // The whole screen at first; with a title it also serves as the limit to which the window is
    // clipped.
    Area area{0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)};
    if (argc == 3) {
        Area found;
        if (!FindWindow(display, argv[2], found)) {
            std::fprintf(stderr, "screenshot: no window \"%s\" on the screen\n", argv[2]);
            XCloseDisplay(display);
            return 1;
        }
        // The part of the window that is on the screen.
        int right = std::min(found.x + found.width, area.width);
        // Both limits are taken while area still holds the screen's size, which the next lines
        // overwrite. A window at x = -20, 300 wide, on a screen 1024 wide gives right = 280, then
        // x = 0 and width = 280.
        int bottom = std::min(found.y + found.height, area.height);
        area.x = std::max(found.x, 0);
        area.y = std::max(found.y, 0);
        area.width = right - area.x;
        area.height = bottom - area.y;
        // A negative size would turn into a huge unsigned one in the XGetImage call below.
        if (area.width <= 0 || area.height <= 0) {
            std::fprintf(stderr, "screenshot: the window is off the screen\n");
            XCloseDisplay(display);
            return 1;
        }
    }
    const int width = area.width;
    const int height = area.height;
    // Read from the root window, so whatever covers the wanted window on the screen is in the
    // picture too.
    XImage* image =
        XGetImage(display, RootWindow(display, screen), area.x, area.y,
                  static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        std::fprintf(stderr, "screenshot: cannot read the screen\n");
        XCloseDisplay(display);
        return 1;
    }
    Visual* visual = DefaultVisual(display, screen);
    std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
    // Runs through rgb in the row order that WritePng expects.
    std::size_t i = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned long p = XGetPixel(image, x, y);
            rgb[i++] = Channel(p, visual->red_mask);
            rgb[i++] = Channel(p, visual->green_mask);
            rgb[i++] = Channel(p, visual->blue_mask);
        }
    }
    // The pixels are now copied into rgb, so neither the image nor the display is needed for
    // writing the file.
    XDestroyImage(image);
    XCloseDisplay(display);
    if (!WritePng(argv[1], width, height, rgb)) {
        std::fprintf(stderr, "screenshot: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
