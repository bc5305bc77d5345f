#pragma once

#include <atomic>
#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/object_list.h"
#include "foundation/relay.h"
#include "foundation/status.h"
#include "ui/rect.h"
#include "ui/screen_scale.h"
#include "ui/window_owner.h"
#include "xvt/xvt.h"

namespace kestrel {

class AttributeUpdate;

// The base of every window built in code: one toolkit window, an owner chain that registrations,
// attribute requests, colours and paint locks climb, owned children created, shown, hidden and
// deleted with it, drawing with its own tools, and an Invalidate any thread may call.
//
// Deleting the object leaves its toolkit window to the toolkit, but the window is told to
// dispatch nothing more to it, and the object withdraws what it registered up the chain.
class WindowBase : public ScreenScale, public WindowOwner {
  public:
    // Colour indices of the owner's palette.
    static constexpr int32_t kLabelColour = 6;
    static constexpr int32_t kWindowColour = 8;
    static constexpr int32_t kLightShadowColour = 9;
    static constexpr int32_t kDarkShadowColour = 10;

    // `owner` may be null; when it answers colours and paint locks (a WindowOwner), it is asked
    // for them. Makes no toolkit window.
    WindowBase(Observable* owner, const Rect& rect, WINDOW parent, int32_t type, const char* title,
               int32_t menu, uint32_t flags, EVENT_MASK mask);
    WindowBase(const WindowBase&) = delete;
    WindowBase& operator=(const WindowBase&) = delete;
    ~WindowBase() override;

    // Observable: a code's first observer registers this window at the owner, its last one
    // withdraws it there, so registrations climb the owner chain; attribute requests go to the
    // owner. Register answers as the owner did, kAlreadyRegistered when the window relays the
    // code already; the local answer without an owner.
    int32_t Notify(AttributeUpdate* update) override;
    [[nodiscard]] int32_t Register(int32_t code, Observable* observer) override;
    [[nodiscard]] int32_t Unregister(int32_t code, Observable* observer) override;
    [[nodiscard]] int32_t Set(int32_t code, const std::string& value) override;
    [[nodiscard]] int32_t Get(int32_t code, std::string& buffer) override;
    // The names the window classes use for Set and Get.
    [[nodiscard]] int32_t SetAttribute(int32_t code, const std::string& value) {
        return Set(code, value);
    }
    [[nodiscard]] int32_t GetAttribute(int32_t code, std::string& buffer) {
        return Get(code, buffer);
    }

    virtual void Draw();
    virtual WINDOW Window() const;
    virtual WINDOW ParentWindow() const;
    virtual Observable* Owner() const;
    virtual void Spare();
    // Called at the end of E_CREATE; subclasses make their children here.
    virtual void OnCreate();
    // The window owns the child from now on and hands it back: one constructed here from the
    // arguments, or one made elsewhere (never null). Children are created, shown, hidden and
    // deleted with the window, in the order they were added.
    template <std::derived_from<WindowBase> T, typename... Args>
    requires std::constructible_from<T, Args...> T& AddChild(Args&&... args) {
        return AddChild(std::make_unique<T>(std::forward<Args>(args)...));
    }
    template <std::derived_from<WindowBase> T>
    T& AddChild(std::unique_ptr<T> child) {
        T& added = *child;
        Adopt(std::move(child));
        return added;
    }
    virtual const ObjectList* Children() const;
    virtual int32_t ChildCount() const;
    // Makes the toolkit window; its handle, or NULL_WIN when the toolkit refused.
    virtual WINDOW Create();
    virtual void CreateChildren();
    virtual void Show();
    virtual void Hide();
    void LockPaint(int32_t lock) override;
    virtual int32_t PaintLockCount() const;
    virtual int32_t EventHandler(WINDOW win, EVENT* ev);
    virtual int32_t CharWidth() const;
    virtual int32_t LineHeight() const;
    virtual int32_t Descent() const;
    COLOR Colour(int32_t n) override;
    virtual void MoveTo(const Rect& rect);
    virtual void UpdateClientRect();
    virtual void OuterRect(Rect& out) const;
    virtual void SetFillColour(COLOR colour);
    virtual void SetTextColour(COLOR colour);
    virtual void DrawFrameAround(const WindowBase* other, bool raised);
    virtual void Draw3DFrame(const Rect& rect, bool raised);
    virtual bool IsCreated() const;
    virtual void InvalidateAll();
    // Any thread. Null: the whole client area.
    virtual void Invalidate(const Rect* rect);
    virtual void FillRect(const Rect& rect, COLOR colour);
    virtual void DrawLine(PNT from, PNT to, COLOR colour);

    // The handler every code-built window is created with: finds the object through the
    // window's app data; nothing once the object has gone.
    static long WindowEventTrampoline(WINDOW win, EVENT* ev);

    const RCT& ClientRect() const { return clientRect_; }
    const DRAW_CTOOLS& Tools() const { return tools_; }
    const RCT& CreationRect() const { return creationRect_; }

  protected:
    // Registers this window at `target` for the code and remembers it, so that the destructor
    // withdraws it. At the owner, the window wants the code for itself: the owner holds it
    // until UnregisterAt, whatever the window relays for its own observers.
    [[nodiscard]] int32_t RegisterAt(Observable* target, int32_t code);
    // Withdraws what RegisterAt registered; at the owner, the code stays while observers of
    // this window want it, and each level above lets it go once nobody below wants it.
    [[nodiscard]] int32_t UnregisterAt(Observable* target, int32_t code);
    // Where the relay passes codes: the owner. The main window, which has none, passes them to
    // the console.
    [[nodiscard]] virtual bool PassesCodesOn() const;
    [[nodiscard]] virtual int32_t ForwardToOwner(int32_t code);
    [[nodiscard]] virtual int32_t WithdrawFromOwner(int32_t code);
    // This window wants the code for itself: RegisterAt at the owner.
    [[nodiscard]] int32_t HoldCode(int32_t code) {
        return relay_.Hold(code).owner.value_or(status::kAlreadyRegistered);
    }
    const Relay& Relaying() const { return relay_; }

    DRAW_CTOOLS& MutableTools() { return tools_; }
    // For subclasses that make their toolkit window otherwise (controls) or move it themselves.
    void SetWindow(WINDOW win) { window_.store(win, std::memory_order_release); }
    void SetCreationRect(const Rect& rect) { creationRect_ = RctFromRect(rect); }
    int32_t WindowType() const { return type_; }
    const char* Title() const { return title_ ? title_->c_str() : nullptr; }
    uint32_t WindowFlags() const { return flags_; }
    // Sets the window's own tools on the toolkit window again.
    void RestoreTools();

  private:
    // Lists the child; it stays the caller's until it is listed.
    void Adopt(std::unique_ptr<WindowBase> child);
    // Notes a registration of this window for the destructor to withdraw.
    void Remember(Observable* target, int32_t code);

    std::atomic<WINDOW> window_{NULL_WIN};  // read by Invalidate on any thread
    Observable* owner_;
    WindowOwner* ownerWindow_;  // the owner as a colour and paint-lock owner, or null
    RCT clientRect_{};
    DRAW_CTOOLS tools_{};
    RCT creationRect_{};
    int32_t type_;
    std::optional<std::string> title_;
    int32_t menu_;
    uint32_t flags_;
    EVENT_MASK mask_;
    WINDOW parent_;
    std::unique_ptr<ObjectList> children_;
    int32_t paintLockCount_ = 0;
    int32_t charWidth_ = 0;
    int32_t ascent_ = 0;
    int32_t descent_ = 0;
    int32_t leading_ = 0;
    struct Registration {
        Observable* target;
        int32_t code;
        bool operator==(const Registration&) const = default;
    };
    std::vector<Registration> registrations_;  // where this window registered itself
    Relay relay_{*this, [this](int32_t code) { return ForwardToOwner(code); },
                 [this](int32_t code) { return WithdrawFromOwner(code); }};
};

}  // namespace kestrel
