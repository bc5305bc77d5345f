#pragma once

// The native side door of the toolkit layer: the few window-system services the window classes
// use next to the toolkit (posted messages, thread ownership, native invalidation, text
// metrics, native fonts, window rectangles). Every toolkit window has a native window; attribute
// 602 gives it.
//
// Thread-safe, callable from any thread: PostMessage, PostCall, InvalidateRect, WindowThreadId,
// CurrentThreadId, attribute 602 through xvt_vobj_get_attr, and xvt_win_post_user. Everything else
// belongs to the user-interface thread.

#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

#include "xvt/xvt.h"

namespace kestrel::native {

struct NativeWndTag;
using NativeWnd = NativeWndTag*;  // same handle space as WINDOW, so a stale one is recognised

inline constexpr uint32_t WM_DESTROY = 0x0002;
inline constexpr uint32_t WM_CLOSE = 0x0010;
inline constexpr uint32_t WM_ENDSESSION = 0x0016;
inline constexpr uint32_t WM_SETFONT = 0x0030;
inline constexpr uint32_t WM_CTLCOLORLISTBOX = 0x0134;
inline constexpr uint32_t WM_USER = 0x0400;
// The message a dropped xvt_win_post_user event reaches the drop handler as.
inline constexpr uint32_t kPostedUserEvent = 0xFFFF0002u;

// Attribute 703: called on the user-interface thread for each message delivered to a native
// window. Returns true when the layer should treat the message as usual (not taken).
using MessageHook = bool (*)(NativeWnd hwnd, uint32_t msg, uintptr_t wparam, intptr_t lparam,
                             long* result);

NativeWnd FromWindow(WINDOW win);
WINDOW ToWindow(NativeWnd hwnd);

// Queues a message for the window; it is delivered in order on the user-interface thread (also
// inside nested loops) through the message hook. False, and nothing queued, when the window is
// gone. A message whose window goes before delivery is dropped and handed to the drop handler.
[[nodiscard]] bool PostMessage(NativeWnd hwnd, uint32_t msg, uintptr_t wparam, intptr_t lparam);
// Lets the owner of a dropped message's payload free it. Called on the user-interface thread.
using DropHandler = void (*)(uint32_t msg, uintptr_t wparam, intptr_t lparam);
void SetDropHandler(DropHandler handler);

// Work handed to the user-interface thread: a callable that owns whatever it carries.
class DeferredCall {
  public:
    virtual ~DeferredCall() = default;
    virtual void Run() = 0;
};

// Queues the call for the window, in order with posted messages. It runs on the user-interface
// thread while the window and the object behind it live; a call whose window (or object) goes
// first is destroyed unrun. Either way it is destroyed exactly once: false, and destroyed here,
// when the window is gone already.
[[nodiscard]] bool PostCall(NativeWnd hwnd, std::unique_ptr<DeferredCall> call);

template <typename F>
[[nodiscard]] bool PostCall(NativeWnd hwnd, F&& function) {
    class Call : public DeferredCall {
      public:
        explicit Call(std::decay_t<F>&& f) : f_(std::move(f)) {}
        void Run() override { f_(); }

      private:
        std::decay_t<F> f_;
    };
    return PostCall(hwnd, std::unique_ptr<DeferredCall>(
                              std::make_unique<Call>(std::decay_t<F>(std::forward<F>(function)))));
}

// Delivers WM_ENDSESSION (wparam 1) to the task window's native window through the hook, as the
// end of the desktop session does, then closes the task window whatever the hook did.
// User-interface thread.
void EndSession();

// The thread that owns the window's native window (the user-interface thread); 0 when gone.
uint64_t WindowThreadId(NativeWnd hwnd);
uint64_t CurrentThreadId();

// Windows-style rectangle: left, top, right, bottom.
struct RECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// Adds the rectangle (null: the whole client area) to the window's update region; from another
// thread the region is added on the user-interface thread, in order with posted messages.
[[nodiscard]] bool InvalidateRect(NativeWnd hwnd, const RECT* rect, bool erase);

// The window's outer rectangle in screen coordinates.
[[nodiscard]] bool GetWindowRect(NativeWnd hwnd, RECT* rect);
// Moves the window: screen coordinates for top-levels, parent client coordinates otherwise.
[[nodiscard]] bool MoveWindow(NativeWnd hwnd, int32_t x, int32_t y, int32_t width, int32_t height,
                              bool repaint);

struct TEXTMETRIC {
    int32_t tmHeight;
    int32_t tmAscent;
    int32_t tmDescent;
    int32_t tmInternalLeading;
    int32_t tmExternalLeading;
    int32_t tmAveCharWidth;
    int32_t tmMaxCharWidth;
};
// Metrics of the window's font (the system font for the screen window).
[[nodiscard]] bool GetTextMetrics(NativeWnd hwnd, TEXTMETRIC* metrics);

inline constexpr int32_t LOGPIXELSX = 88;
inline constexpr int32_t LOGPIXELSY = 90;
int32_t GetDeviceCaps(NativeWnd hwnd, int32_t index);  // 96 dpi, fixed

// Native fonts: the layer's own records; stock objects are never freed.
struct NativeFontTag;
using NativeFont = NativeFontTag*;
struct LOGFONT {
    int32_t lfHeight;
    int32_t lfWidth;
    int32_t lfWeight;
    int32_t lfCharSet;
    int32_t lfPitchAndFamily;
};
inline constexpr int32_t FIXED_PITCH = 1;
inline constexpr int32_t ANSI_FIXED_FONT = 11;
inline constexpr int32_t ANSI_VAR_FONT = 12;
inline constexpr int32_t SYSTEM_FONT = 13;
inline constexpr int32_t SYSTEM_FIXED_FONT = 16;
[[nodiscard]] NativeFont CreateFontIndirect(const LOGFONT* logfont);
NativeFont GetStockFont(int32_t stock);
void DeleteFont(NativeFont font);
// WM_SETFONT: the window draws its text in the font from now on.
void SetWindowFont(NativeWnd hwnd, NativeFont font);

// The keyboard code page: setting CodePage, 1252 by default.
int32_t GetKBCodePage();

// Byte steps in the single-byte code page.
const char* CharNext(const char* p);
const char* CharPrev(const char* start, const char* p);

}  // namespace kestrel::native
