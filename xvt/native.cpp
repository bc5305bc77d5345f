// The native side door: posted messages, thread ownership, native invalidation, metrics, fonts.

#include "xvt/native.h"

#include <FL/fl_draw.H>

#include <algorithm>
#include <deque>
#include <mutex>

#include "platform/config/settings.h"
#include "platform/kernel/wake_batch.h"
#include "xvt/internal.h"

namespace kestrel::native {

struct NativeFontTag {
    xvt_layout::FontSpec face;
    bool stock = false;
};

}  // namespace kestrel::native

namespace kestrel::xvt_internal {
namespace {

// Our own invalidation message, queued in order with the posted ones.
constexpr uint32_t kInvalidateMessage = 0xFFFF0001u;

// A typed call, owned by its entry (native::PostCall).
constexpr uint32_t kCallMessage = 0xFFFF0003u;

struct Posted {
    uint64_t target;
    uint32_t msg;
    uintptr_t wparam;
    intptr_t lparam;
    bool hasRect;
    RCT rect;
    std::unique_ptr<native::DeferredCall> call;
};

struct PostQueue {
    std::mutex mutex;
    std::deque<Posted> queue;
    bool awakePending = false;
    int32_t dropped = 0;
    int32_t wakes = 0;  // the wake-ups asked of the user-interface thread
    native::DropHandler dropHandler = nullptr;
};

PostQueue& Q() {
    static PostQueue* q = new PostQueue;  // used by other threads up to process end
    return *q;
}

void Drained(void*) {
    DrainPosted();
}

// Wakes the user-interface thread for what is queued, unless a wake is on its way already.
void WakePosted() {
    PostQueue& q = Q();
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        if (q.awakePending || q.queue.empty()) {
            return;
        }
        q.awakePending = true;
        ++q.wakes;
    }
    // One wake-up for any number of messages: FLTK's own ring refuses entries when full.
    if (Fl::awake(Drained, nullptr) != 0) {
        std::lock_guard<std::mutex> lock(q.mutex);
        q.awakePending = false;
    }
}

bool Enqueue(Posted&& p) {
    PostQueue& q = Q();
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        // Checked under the queue's lock, so that a teardown that clears the queue cannot miss
        // an entry for a window that was live a moment ago.
        if (!L().table.Contains(p.target)) {
            ++q.dropped;
            return false;
        }
        q.queue.push_back(std::move(p));
        // A thread handing out a batch (one poll reply's values) wakes once, at its end.
        if (q.awakePending || platform::WakeBatch::Defer(WakePosted)) {
            return true;
        }
    }
    WakePosted();
    return true;
}

void Drop(const Posted& p) {
    PostQueue& q = Q();
    native::DropHandler handler;
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        ++q.dropped;
        handler = q.dropHandler;
    }
    // A call's payload goes with the entry.
    if (handler && p.msg != kInvalidateMessage && p.msg != kCallMessage) {
        handler(p.msg, p.wparam, p.lparam);
    }
}

void Deliver(Posted& p) {
    WINDOW win = WindowOf(p.target);
    WinRecord* rec = Live(win);
    if (!rec || rec->dying) {
        Drop(p);
        return;
    }
    if (p.msg == kInvalidateMessage) {
        InvalidateRegion(rec, p.hasRect ? &p.rect : nullptr);
        return;
    }
    if (p.msg == kCallMessage) {
        if (rec->dataCleared) {
            Drop(p);  // the object the call is for went
            return;
        }
        // Taken out first: a nested loop inside the call must not find it again.
        std::unique_ptr<native::DeferredCall> call = std::move(p.call);
        call->Run();
        return;
    }
    if (p.msg == native::kPostedUserEvent) {
        if (rec->dataCleared) {
            // The object behind the window went: nobody is left to take the payload.
            Drop(p);
            return;
        }
        EVENT ev{};
        ev.type = E_USER;
        ev.v.user.id = static_cast<long>(p.wparam);
        ev.v.user.ptr = reinterpret_cast<void*>(p.lparam);
        Dispatch(win, &ev);
        return;
    }
    if (native::MessageHook hook = L().hook) {
        long result = 0;
        hook(native::FromWindow(win), p.msg, p.wparam, p.lparam, &result);
    }
}

}  // namespace

void DrainPosted() {
    PostQueue& q = Q();
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        q.awakePending = false;
    }
    // One at a time: a handler may run a nested loop that drains the rest, in order.
    for (;;) {
        Posted p;
        {
            std::lock_guard<std::mutex> lock(q.mutex);
            if (q.queue.empty()) {
                return;
            }
            p = std::move(q.queue.front());
            q.queue.pop_front();
        }
        if (!L().running) {
            Drop(p);
            continue;
        }
        Deliver(p);
    }
}

void ClearPosted() {
    PostQueue& q = Q();
    std::deque<Posted> rest;
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        rest.swap(q.queue);
    }
    for (const Posted& p : rest) {
        Drop(p);
    }
}

bool PostedPending() {
    std::lock_guard<std::mutex> lock(Q().mutex);
    return !Q().queue.empty();
}

int32_t DroppedPosts() {
    std::lock_guard<std::mutex> lock(Q().mutex);
    return Q().dropped;
}

int32_t PostWakes() {
    std::lock_guard<std::mutex> lock(Q().mutex);
    return Q().wakes;
}

}  // namespace kestrel::xvt_internal

namespace kestrel::native {

using namespace xvt_internal;

NativeWnd FromWindow(WINDOW win) {
    return L().table.Contains(HandleOf(win)) ? reinterpret_cast<NativeWnd>(win) : nullptr;
}

WINDOW ToWindow(NativeWnd hwnd) {
    WINDOW win = reinterpret_cast<WINDOW>(hwnd);
    return L().table.Contains(HandleOf(win)) ? win : NULL_WIN;
}

bool PostMessage(NativeWnd hwnd, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
    return Enqueue(
        Posted{reinterpret_cast<uintptr_t>(hwnd), msg, wparam, lparam, false, RCT{}, nullptr});
}

bool PostCall(NativeWnd hwnd, std::unique_ptr<DeferredCall> call) {
    if (!call) {
        return false;
    }
    return Enqueue(Posted{reinterpret_cast<uintptr_t>(hwnd), kCallMessage, 0, 0, false, RCT{},
                          std::move(call)});
}

void SetDropHandler(DropHandler handler) {
    std::lock_guard<std::mutex> lock(Q().mutex);
    Q().dropHandler = handler;
}

void EndSession() {
    Layer& layer = L();
    if (!layer.running || !layer.hook) {
        return;
    }
    long result = 0;
    layer.hook(FromWindow(layer.task), WM_ENDSESSION, 1, 0, &result);
    // The session is over whatever the hook did, as the platform ends the process after it.
    if (L().running) {
        xvt_vobj_destroy(L().task);
    }
}

uint64_t WindowThreadId(NativeWnd hwnd) {
    return L().table.Contains(reinterpret_cast<uintptr_t>(hwnd)) ? L().uiThread.load() : 0;
}

uint64_t CurrentThreadId() {
    return ThisThread();
}

bool InvalidateRect(NativeWnd hwnd, const RECT* rect, bool /*erase*/) {
    RCT r{};
    if (rect) {
        r = xvt_layout::MakeRect(rect->top, rect->left, rect->bottom, rect->right);
    }
    if (CurrentThreadId() == L().uiThread) {
        WinRecord* rec = Live(reinterpret_cast<WINDOW>(hwnd));
        if (!rec) {
            return false;
        }
        InvalidateRegion(rec, rect ? &r : nullptr);
        return true;
    }
    return Enqueue(Posted{reinterpret_cast<uintptr_t>(hwnd), kInvalidateMessage, 0, 0,
                          rect != nullptr, r, nullptr});
}

bool GetWindowRect(NativeWnd hwnd, RECT* rect) {
    WinRecord* rec = Live(reinterpret_cast<WINDOW>(hwnd));
    if (!rec || !rect) {
        return false;
    }
    if (rec->ctl) {
        // The control as shown (a list button without its dropped list).
        Fl_Widget* c = rec->ctl->widget;
        Fl_Window* w = c->window();
        int32_t ox = w ? w->x() : 0, oy = w ? w->y() : 0;
        *rect = RECT{ox + c->x(), oy + c->y(), ox + c->x() + c->w(), oy + c->y() + c->h()};
    } else if (rec->top) {
        Fl_Window* w = rec->top;
        *rect = RECT{w->x(), w->y(), w->x() + w->w(), w->y() + w->h()};
    } else if (rec->pane) {
        Fl_Window* w = rec->pane->window();
        int32_t ox = w ? w->x() : 0, oy = w ? w->y() : 0;
        XvtPane* p = rec->pane;
        *rect = RECT{ox + p->x(), oy + p->y(), ox + p->x() + p->w(), oy + p->y() + p->h()};
    } else {
        *rect = RECT{0, 0, ScreenWidth(), ScreenHeight()};
    }
    return true;
}

namespace {
const RCT* RectFromOrigin(int32_t x, int32_t y, int32_t width, int32_t height) {
    static RCT r;
    r = xvt_layout::MakeRect(y, x, int64_t{y} + height, int64_t{x} + width);
    return &r;
}
}  // namespace

bool MoveWindow(NativeWnd hwnd, int32_t x, int32_t y, int32_t width, int32_t height,
                bool /*repaint*/) {
    WINDOW win = reinterpret_cast<WINDOW>(hwnd);
    WinRecord* rec = Live(win);
    if (rec && rec->ctl) {
        // Parent client coordinates; for a list button the height is the dropped list's.
        xvt_vobj_move(win, RectFromOrigin(x, y, width, height));
        return true;
    }
    if (!rec || (!rec->top && !rec->pane)) {
        return false;
    }
    // Outer and client rectangles differ only by a top-level's menu bar.
    int32_t menu = MenuHeight(*rec);
    RCT client =
        xvt_layout::MakeRect(int64_t{y} + menu, x, int64_t{y} + height, int64_t{x} + width);
    xvt_vobj_move(win, &client);
    return true;
}

bool GetTextMetrics(NativeWnd hwnd, TEXTMETRIC* metrics) {
    WinRecord* rec = Live(reinterpret_cast<WINDOW>(hwnd));
    if (!rec || !metrics || !L().displayOpen) {
        return false;
    }
    xvt_layout::FontSpec face = rec->type == W_SCREEN ? xvt_layout::kSystemFont : rec->font;
    SelectFont(face);
    int32_t height = fl_height();
    int32_t descent = fl_descent();
    *metrics = TEXTMETRIC{height,
                          height - descent,
                          descent,
                          0,
                          0,
                          static_cast<int32_t>(fl_width("x", 1) + 0.5),
                          static_cast<int32_t>(fl_width("W", 1) + 0.5)};
    return true;
}

int32_t GetDeviceCaps(NativeWnd /*hwnd*/, int32_t index) {
    return index == LOGPIXELSX || index == LOGPIXELSY ? 96 : 0;
}

NativeFont CreateFontIndirect(const LOGFONT* logfont) {
    if (!logfont) {
        return nullptr;
    }
    auto* font = new NativeFontTag;
    font->face.pixels = logfont->lfHeight > 0 ? logfont->lfHeight : -logfont->lfHeight;
    if (font->face.pixels == 0) {
        font->face.pixels = xvt_layout::kSystemFont.pixels;
    }
    font->face.bold = logfont->lfWeight >= 700;
    font->face.family = (logfont->lfPitchAndFamily & 0x3) == FIXED_PITCH
                            ? xvt_layout::FontFamily::kCourier
                            : xvt_layout::FontFamily::kHelvetica;
    return font;
}

NativeFont GetStockFont(int32_t stock) {
    static NativeFontTag fixed{{xvt_layout::FontFamily::kCourier, 14, false}, true};
    static NativeFontTag variable{xvt_layout::kSystemFont, true};
    switch (stock) {
        case ANSI_FIXED_FONT:
        case SYSTEM_FIXED_FONT:
            return &fixed;
        case ANSI_VAR_FONT:
        case SYSTEM_FONT:
            return &variable;
        default:
            return nullptr;
    }
}

void DeleteFont(NativeFont font) {
    if (font && !font->stock) {
        delete font;
    }
}

void SetWindowFont(NativeWnd hwnd, NativeFont font) {
    WinRecord* rec = Live(reinterpret_cast<WINDOW>(hwnd));
    if (rec && font) {
        rec->font = font->face;
        if (rec->ctl) {
            ControlApplyFont(rec);
        }
    }
}

int32_t GetKBCodePage() {
    return platform::SettingInt("CodePage", 1252);
}

const char* CharNext(const char* p) {
    return p && *p ? p + 1 : p;
}

const char* CharPrev(const char* start, const char* p) {
    return p && p > start ? p - 1 : start;
}

}  // namespace kestrel::native

namespace kestrel {

BOOLEAN xvt_win_post_user(WINDOW win, long id, void* ptr) {
    return xvt_internal::Enqueue(xvt_internal::Posted{
        xvt_internal::HandleOf(win), native::kPostedUserEvent, static_cast<uintptr_t>(id),
        reinterpret_cast<intptr_t>(ptr), false, RCT{}, nullptr});
}

}  // namespace kestrel
