#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/observable.h"
#include "ui/rect.h"
#include "xvt/xvt.h"

namespace kestrel {

class ResourceDialog;

// How a bound control is tied to its data.
namespace binding {
inline constexpr uint32_t kAttribute = 1;      // a server attribute: loaded and saved by the dialog
inline constexpr uint32_t kConfiguration = 2;  // a configuration id (only without kAttribute)
inline constexpr uint32_t kNeverWritten = 4;   // with kAttribute: loaded, never saved
}  // namespace binding

// One control of a dialog template, found by its id and bound to an attribute code or a
// configuration id. The control window's app data is this object, so the dialog routes the
// control's events here.
class DialogControl : public Observable {
  public:
    // The longest text a text control holds.
    static constexpr int32_t kTitleChars = 127;
    static constexpr int32_t kTitleReadBytes = 4096;

    DialogControl(ResourceDialog* dialog, int32_t id, int32_t code, uint32_t flags);
    ~DialogControl() override;

    // Updates for the control's code are shown.
    int32_t Notify(AttributeUpdate* update) override;
    // To the dialog for an attribute binding, to the configuration store for a configuration
    // binding only; kNotConnected for neither.
    [[nodiscard]] int32_t Set(int32_t code, const std::string& value) override;
    [[nodiscard]] int32_t Get(int32_t code, std::string& buffer) override;
    [[nodiscard]] int32_t SetAttribute(int32_t code, const std::string& value) {
        return Set(code, value);
    }
    [[nodiscard]] int32_t GetAttribute(int32_t code, std::string& buffer) {
        return Get(code, buffer);
    }

    virtual int32_t OnControlEvent(EVENT* ev);
    virtual WINDOW ControlWindow() const;
    virtual int32_t ControlId() const;
    virtual void Enable();
    virtual void Disable();
    virtual void Move(const Rect& rect);
    virtual void OuterRect(Rect& out) const;
    // 1 when the shown value passes the control's rules.
    [[nodiscard]] virtual int32_t Check() = 0;
    virtual void Spare();
    virtual void SetValueText(const std::string& text);
    virtual int32_t AttributeCode() const;
    virtual uint32_t Flags() const;
    // The control's value; non-zero when it has none (then nothing is to be saved).
    virtual Status GetValue(std::string& out);
    virtual int32_t Changed() const;

    // Forgets the changes so far (a dialog that counts only the user's own after its load).
    void ClearChanged() { changed_ = 0; }
    // The previous flag.
    int32_t SetEnabled(int32_t enabled);
    bool IsEnabled() const { return enabled_ != 0; }
    ResourceDialog* Dialog() const { return dialog_; }
    const std::optional<std::string>& Value() const { return value_; }

  protected:
    void SetChanged() { changed_ = 1; }
    void SetValue(std::string value) { value_ = std::move(value); }
    // The control window's title.
    std::string Title() const;

  private:
    ResourceDialog* dialog_;
    int32_t id_;
    int32_t code_;
    int32_t enabled_ = 1;
    uint32_t flags_;
    WINDOW window_ = NULL_WIN;
    std::optional<std::string> value_;
    int32_t changed_ = 0;
};

}  // namespace kestrel
