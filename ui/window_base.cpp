/*
 * Wraps one toolkit window in an object that stores itself as the window's app data, so that the
 * trampoline can turn raw events into virtual EventHandler calls. Create makes the window, and
 * E_CREATE fills in the client rectangle, tools and font metrics before OnCreate runs. Codes that
 * observers register here pass through the relay to the owner, and registrations_ remembers them
 * for the destructor. The line, rectangle and frame helpers put changed tools on the window and
 * end by setting tools_ again.
 */
#include "ui/window_base.h"

#include <algorithm>

#include "foundation/attribute_update.h"
#include "foundation/status.h"
#include "ui/child_windows.h"
#include "xvt/native.h"

namespace kestrel {

namespace {

// The layout every code-built window's font is scaled from.
constexpr int32_t kDesignHeight = 450;
constexpr int32_t kDesignWidth = 725;
constexpr int32_t kDesignLines = 25;
constexpr int32_t kDesignColumns = 96;

native::NativeWnd NativeOf(WINDOW win) {
    return reinterpret_cast<native::NativeWnd>(xvt_vobj_get_attr(win, ATTR_NATIVE_WINDOW));
}

// Coordinates stop at the ends of the 16-bit range, so 40000 becomes 32767 instead of wrapping
// round to -25536.
PNT Point(int32_t x, int32_t y) {
    auto clamp = [](int32_t v) {
        return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX));
    };
    return PNT{clamp(x), clamp(y)};
}

}  // namespace

WindowBase::WindowBase(Observable* owner, const Rect& rect, WINDOW parent, int32_t type,
                       const char* title, int32_t menu, uint32_t flags, EVENT_MASK mask)
    : ScreenScale(kDesignHeight, kDesignWidth, kDesignLines, kDesignColumns, true),
      owner_(owner),
      ownerWindow_(dynamic_cast<WindowOwner*>(owner)),
      creationRect_(RctFromRect(rect)),
      type_(type),
      title_(title ? std::optional<std::string>(title) : std::nullopt),
      menu_(menu),
      flags_(flags),
      mask_(mask),
      parent_(parent),
      children_(std::make_unique<ObjectList>()) {
    // The background first: an ownerless window answers every colour with it.
    COLOR background = ownerWindow_ ? ownerWindow_->Colour(kWindowColour) : COLOR_LTGRAY;
    tools_.back_color = background;
    tools_.brush = CBRUSH{PAT_SOLID, background};
    // Inside the constructor this calls WindowBase's own Colour, even when a subclass overrides
    // it. Without a WindowOwner the label colour therefore equals the light grey background.
    COLOR label = Colour(kLabelColour);
    tools_.pen = CPEN{2, PAT_SOLID, P_SOLID, label};
    tools_.mode = M_COPY;
    tools_.fore_color = label;
    tools_.opaque_text = false;
}

WindowBase::~WindowBase() {
    // The toolkit window may live on (and has pending updates, posts or timers): it must not
    // find this object any more.
    WINDOW win = window_.exchange(NULL_WIN);
    if (win != NULL_WIN && xvt_vobj_get_data(win) == reinterpret_cast<long>(this)) {
        xvt_vobj_set_data(win, 0);
    }
    // Children go before the registrations: a child whose owner is this window unregisters here
    // from its own destructor and needs relay_ and owner_ still working.
    if (children_) {
        children_->ClearAndDelete();
    }
    // Withdraw this window wherever it registered itself; each owner lets a code go on up the
    // chain once nobody below it wants it, as it does when a pane takes another code.
    for (const Registration& r : registrations_) {
        (void)r.target->Unregister(r.code, this);  // one that no longer has it answers no failure
    }
    // A window registered straight at a level above its owner by someone else is taken out
    // there too, so that no registry is left holding it.
    auto* ownerWindow = dynamic_cast<WindowBase*>(owner_);
    // The climb starts above the direct owner. The first level that is not a WindowBase is still
    // asked, then the climb ends. Owners must outlive this window.
    for (Observable* level = ownerWindow ? ownerWindow->Owner() : nullptr; level != nullptr;) {
        for (const Registration& r : registrations_) {
            (void)level->Unregister(r.code, this);  // not listed there: no failure
        }
        auto* window = dynamic_cast<WindowBase*>(level);
        level = window ? window->Owner() : nullptr;
    }
}

int32_t WindowBase::Notify(AttributeUpdate* update) {
    // Each observer answers for itself; the window has passed the update on either way.
    Observable::Notify(update);
    return status::kOk;
}

// With an owner, a second observer for the same code gets kAlreadyRegistered although it is now
// listed here, so that answer alone does not mean a refusal.
int32_t WindowBase::Register(int32_t code, Observable* observer) {
    Relay::Answer answer = relay_.Register(code, observer);
    if (answer.local != status::kOk) {
        return answer.local;
    }
    // Not passed on: the owner holds this window for the code already.
    return answer.owner.value_or(PassesCodesOn() ? status::kAlreadyRegistered : status::kOk);
}

int32_t WindowBase::Unregister(int32_t code, Observable* observer) {
    return relay_.Unregister(code, observer).local;
}

// Register uses this to choose its answer for a repeated code. A subclass that forwards codes
// elsewhere has to override it together with ForwardToOwner and WithdrawFromOwner, so that the
// three agree.
bool WindowBase::PassesCodesOn() const {
    return owner_ != nullptr;
}

int32_t WindowBase::ForwardToOwner(int32_t code) {
    if (owner_ == nullptr) {
        return status::kOk;
    }
    // Noted before the call, so the destructor withdraws the code whatever the owner answers.
    Remember(owner_, code);
    return owner_->Register(code, this);
}

// The entry in registrations_ stays after a withdrawal; the destructor then merely withdraws the
// code once more.
int32_t WindowBase::WithdrawFromOwner(int32_t code) {
    return owner_ != nullptr ? owner_->Unregister(code, this) : status::kOk;
}

void WindowBase::Remember(Observable* target, int32_t code) {
    Registration r{target, code};
    if (std::find(registrations_.begin(), registrations_.end(), r) == registrations_.end()) {
        registrations_.push_back(r);
    }
}

// At the owner the relay keeps this window's own wish apart from those of its observers, and
// ForwardToOwner does the remembering. Any other target is registered at directly and must not be
// null.
int32_t WindowBase::RegisterAt(Observable* target, int32_t code) {
    if (target != nullptr && target == owner_) {
        return HoldCode(code);
    }
    Remember(target, code);
    return target->Register(code, this);
}

int32_t WindowBase::UnregisterAt(Observable* target, int32_t code) {
    if (target == nullptr) {
        return status::kOk;
    }
    if (target == owner_) {
        return relay_.Release(code).owner.value_or(status::kOk);
    }
    return target->Unregister(code, this);
}

// Requests climb from owner to owner until a level handles them itself; a window without an owner
// falls back to Observable's answer. Get takes the same way.
int32_t WindowBase::Set(int32_t code, const std::string& value) {
    return owner_ ? owner_->Set(code, value) : Observable::Set(code, value);
}

int32_t WindowBase::Get(int32_t code, std::string& buffer) {
    return owner_ ? owner_->Get(code, buffer) : Observable::Get(code, buffer);
}

void WindowBase::Draw() {
    if (IsCreated()) {
        xvt_dwin_clear(Window(), tools_.back_color);
    }
}

WINDOW WindowBase::Window() const {
    // Pairs with the release stores in Create, E_CREATE and SetWindow, which lets other threads
    // read the handle without a lock.
    return window_.load(std::memory_order_acquire);
}

WINDOW WindowBase::ParentWindow() const {
    return parent_;
}

Observable* WindowBase::Owner() const {
    return owner_;
}

void WindowBase::Spare() {}

void WindowBase::OnCreate() {}

void WindowBase::Adopt(std::unique_ptr<WindowBase> child) {
    // Listed before it is released, so if Append throws, the unique_ptr still deletes the child.
    children_->Append(child.get());
    (void)child.release();  // the list holds it now; the destructor deletes it
}

const ObjectList* WindowBase::Children() const {
    return children_.get();
}

int32_t WindowBase::ChildCount() const {
    return children_ ? children_->Count() : 0;
}

WINDOW WindowBase::Create() {
    // Passing this object as app data lets the trampoline find it from the first event on. A null
    // title stays null rather than becoming an empty string.
    WINDOW win =
        xvt_win_create(type_, &creationRect_, title_ ? title_->c_str() : nullptr, menu_, parent_,
                       flags_, mask_, WindowEventTrampoline, reinterpret_cast<long>(this));
    window_.store(win, std::memory_order_release);
    if (win != NULL_WIN && !NativeFontApplied()) {
        ApplyNativeFont(win);
    }
    return win;
}

void WindowBase::CreateChildren() {
    ForEachChild(children_.get(), [](WindowBase* child) { child->Create(); });
}

void WindowBase::Show() {
    if (IsCreated()) {
        xvt_vobj_set_visible(Window(), TRUE);
        ForEachChild(children_.get(), [](WindowBase* child) { child->Show(); });
    }
}

void WindowBase::Hide() {
    if (IsCreated()) {
        xvt_vobj_set_visible(Window(), FALSE);
        ForEachChild(children_.get(), [](WindowBase* child) { child->Hide(); });
    }
}

void WindowBase::LockPaint(int32_t lock) {
    // Nonzero locks, zero unlocks, and the count stops at 0: two locks and three unlocks leave 0,
    // not -1. The owner hears every call, even an unlock that found 0 here, so locks and unlocks
    // must pair up.
    paintLockCount_ = lock ? paintLockCount_ + 1 : std::max(paintLockCount_ - 1, 0);
    if (ownerWindow_) {
        ownerWindow_->LockPaint(lock);
    }
}

int32_t WindowBase::PaintLockCount() const {
    return paintLockCount_;
}

int32_t WindowBase::EventHandler(WINDOW win, EVENT* ev) {
    switch (ev->type) {
        case E_CREATE: {
            // The handle is stored first because UpdateClientRect and IsCreated read it through
            // Window().
            window_.store(win, std::memory_order_release);
            if (!NativeFontApplied()) {
                ApplyNativeFont(win);
            }
            UpdateClientRect();
            xvt_vobj_set_data(win, reinterpret_cast<long>(this));
            xvt_dwin_set_draw_ctools(win, &tools_);
            charWidth_ = FontWidth();
            if (native::GetKBCodePage() == kJapaneseCodePage) {
                // On the Japanese code page the native average width replaces FontWidth's result,
                // which stays if the metrics cannot be read.
                native::TEXTMETRIC tm{};
                if (native::GetTextMetrics(NativeOf(win), &tm)) {
                    charWidth_ = tm.tmAveCharWidth;
                }
            }
            xvt_dwin_get_font_metrics(win, &leading_, &ascent_, &descent_);
            xvt_dwin_clear(win, tools_.back_color);
            // Comes last so that children made here find this window's tools and character sizes
            // ready.
            OnCreate();
            break;
        }
        case E_SIZE:
            UpdateClientRect();
            break;
        case E_UPDATE:
            LockPaint(1);
            Draw();
            LockPaint(0);
            break;
        default:
            break;
    }
    return 0;
}

int32_t WindowBase::CharWidth() const {
    return charWidth_;
}

// An ascent of 12, descent of 3 and leading of 1 give 16. All three are 0 until E_CREATE has read
// them.
int32_t WindowBase::LineHeight() const {
    return ascent_ + descent_ + leading_;
}

int32_t WindowBase::Descent() const {
    return descent_;
}

COLOR WindowBase::Colour(int32_t n) {
    return ownerWindow_ ? ownerWindow_->Colour(n) : tools_.back_color;
}

void WindowBase::MoveTo(const Rect& rect) {
    creationRect_ = RctFromRect(rect);
    if (IsCreated()) {
        xvt_vobj_move(Window(), &creationRect_);
        xvt_dwin_clear(Window(), tools_.back_color);
        InvalidateAll();
    }
}

void WindowBase::UpdateClientRect() {
    xvt_vobj_get_client_rect(Window(), &clientRect_);
}

void WindowBase::OuterRect(Rect& out) const {
    RCT r{};
    if (IsCreated()) {
        xvt_vobj_get_outer_rect(Window(), &r);
    }
    out = RectFromRct(r);
}

void WindowBase::SetFillColour(COLOR colour) {
    if (IsCreated()) {
        // The toolkit's current tools are read back first, so changes made directly on the window
        // survive in tools_ and in later RestoreTools calls. Only back_color is replaced; the
        // brush keeps its colour.
        xvt_dwin_get_draw_ctools(Window(), &tools_);
    }
    tools_.back_color = colour;
    if (IsCreated()) {
        xvt_dwin_set_draw_ctools(Window(), &tools_);
    }
}

void WindowBase::SetTextColour(COLOR colour) {
    if (IsCreated()) {
        xvt_dwin_get_draw_ctools(Window(), &tools_);
    }
    tools_.fore_color = colour;
    if (IsCreated()) {
        xvt_dwin_set_draw_ctools(Window(), &tools_);
    }
}

void WindowBase::DrawFrameAround(const WindowBase* other, bool raised) {
    Rect around;
    if (other) {
        other->OuterRect(around);
    }
    Draw3DFrame(around, raised);
}

// The frame lies around rect, two pixels deep. For top 10, left 20, bottom 30 and right 60, the
// first colour takes rows 8 and 9 and columns 18 and 19, the second rows 30 and 31 and columns 60
// and 61.
void WindowBase::Draw3DFrame(const Rect& rect, bool raised) {
    if (!IsCreated()) {
        return;
    }
    WINDOW win = Window();
    const int32_t t = rect.top, l = rect.left, b = rect.bottom, r = rect.right;
    COLOR first = Colour(raised ? kLightShadowColour : kDarkShadowColour);
    COLOR second = Colour(raised ? kDarkShadowColour : kLightShadowColour);
    DRAW_CTOOLS pen{};
    xvt_dwin_get_draw_ctools(win, &pen);
    pen.pen.width = 1;
    auto line = [win](int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        xvt_dwin_draw_set_pos(win, Point(x1, y1));
        xvt_dwin_draw_line(win, Point(x2, y2));
    };
    pen.pen.color = first;
    xvt_dwin_set_draw_ctools(win, &pen);
    line(l - 2, t - 2, r + 2, t - 2);
    line(l - 2, t - 1, r + 1, t - 1);
    line(l - 2, t - 1, l - 2, b + 1);
    line(l - 1, t - 1, l - 1, b + 1);
    pen.pen.color = second;
    xvt_dwin_set_draw_ctools(win, &pen);
    line(l, b, r + 2, b);
    line(l - 1, b + 1, r + 2, b + 1);
    line(r, t, r, b + 1);
    line(r + 1, t - 1, r + 1, b + 1);
    RestoreTools();
}

bool WindowBase::IsCreated() const {
    return Window() != NULL_WIN;
}

void WindowBase::InvalidateAll() {
    Invalidate(nullptr);
}

void WindowBase::Invalidate(const Rect* rect) {
    WINDOW win = Window();
    if (win == NULL_WIN) {
        return;
    }
    // Attribute 602 and the thread and invalidation calls below are the layer's thread-safe
    // ones; a window that went meanwhile gives no native window.
    native::NativeWnd hwnd = NativeOf(win);
    if (!hwnd) {
        return;
    }
    // Off the window's own thread the native call replaces the toolkit's. Its false leaves the
    // background unerased; the base Draw clears it when the update comes.
    if (native::WindowThreadId(hwnd) == native::CurrentThreadId()) {
        RCT r = rect ? RctFromRect(*rect) : RCT{};
        xvt_dwin_invalidate_rect(win, rect ? &r : nullptr);
    } else {
        native::RECT r =
            rect ? native::RECT{rect->left, rect->top, rect->right, rect->bottom} : native::RECT{};
        // Refused only for a window that went meanwhile: nothing left to repaint.
        (void)native::InvalidateRect(hwnd, rect ? &r : nullptr, false);
    }
}

void WindowBase::FillRect(const Rect& rect, COLOR colour) {
    if (!IsCreated()) {
        return;
    }
    DRAW_CTOOLS fill{};
    xvt_dwin_get_draw_ctools(Window(), &fill);
    fill.pen.width = 0;
    fill.pen.color = colour;
    fill.brush.color = colour;
    xvt_dwin_set_draw_ctools(Window(), &fill);
    RCT r = RctFromRect(rect);
    xvt_dwin_draw_rect(Window(), &r);
    RestoreTools();
}

void WindowBase::DrawLine(PNT from, PNT to, COLOR colour) {
    if (!IsCreated()) {
        return;
    }
    xvt_dwin_draw_set_pos(Window(), from);
    DRAW_CTOOLS line{};
    xvt_dwin_get_draw_ctools(Window(), &line);
    line.pen.color = colour;
    xvt_dwin_set_draw_ctools(Window(), &line);
    xvt_dwin_draw_line(Window(), to);
    RestoreTools();
}

long WindowBase::WindowEventTrampoline(WINDOW win, EVENT* ev) {
    auto* object = reinterpret_cast<WindowBase*>(xvt_vobj_get_data(win));
    // The data is 0 once the destructor has cleared it, and late events are answered with 0.
    return object ? object->EventHandler(win, ev) : 0;
}

void WindowBase::RestoreTools() {
    if (IsCreated()) {
        xvt_dwin_set_draw_ctools(Window(), &tools_);
    }
}

}  // namespace kestrel
