#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/status.h"
#include "ui/dialog_font.h"
#include "ui/event_masks.h"
#include "ui/rect.h"
#include "xvt/xvt.h"

namespace kestrel {

class DialogControl;
class DropDownSizer;
class Message;

// A modal dialog from a resource template whose controls are bound to attribute codes or
// configuration ids. It reads every registered code in one group read and writes the changed
// controls in one group write, both through its owner (a GroupOwner; single attribute requests go
// to the owner as an Observable). Registrations stay here: they never climb to the owner.
class ResourceDialog : public DialogFont {
  public:
    static constexpr EVENT_MASK kEventMask = kDialogEvents;
    // E_USER from the console's message hook when a drop-down list opens; the data points to two
    // native windows: the control's and its list's.
    static constexpr long kListOpening = 308;
    static constexpr int32_t kOkId = 1;
    static constexpr int32_t kCancelId = 2;

    ResourceDialog(Observable* owner, int32_t rid);
    ~ResourceDialog() override;

    // To the owner.
    [[nodiscard]] int32_t Set(int32_t code, const std::string& value) override;
    [[nodiscard]] int32_t Get(int32_t code, std::string& buffer) override;
    [[nodiscard]] int32_t SetAttribute(int32_t code, const std::string& value) {
        return Set(code, value);
    }
    [[nodiscard]] int32_t GetAttribute(int32_t code, std::string& buffer) {
        return Get(code, buffer);
    }

    virtual void LoadValues();
    // The enabled, changed controls: attributes in one group write, configuration ids at once.
    // The result is the group write's failure, else the first configuration write's, else 0.
    virtual Status SaveValues();

    // SaveValues in two halves, so that the group write can be made elsewhere: the
    // configuration ids are written here, and the attributes come back as a Set message (null
    // when none changed). SaveResult gives SaveValues' result from both.
    struct SaveWrites {
        Status configResult = Status::kOk;
        std::unique_ptr<Message> message;
    };
    SaveWrites CollectWrites();
    static Status SaveResult(Status configResult, Status groupResult);
    // The load's group read of every registered code; null when none is registered.
    std::unique_ptr<Message> LoadMessage();
    // Hands a group read's answer to the controls, and posts the load's note: true when every
    // item was read. An item the reply did not answer, or answered with a failure, is a failed
    // read: its control stays empty.
    bool ApplyLoad(const Message& message, Status result);
    // Creates the dialog and returns once it has been destroyed.
    virtual Status Run();
    virtual int32_t EventHandler(WINDOW win, EVENT* ev);
    virtual WINDOW Window() const;
    virtual DialogControl* FirstControl();
    virtual DialogControl* NextControl();
    virtual Status GetGroup(Message& message);
    virtual Status SetGroup(Message& message);
    virtual void Move(const Rect& rect);
    virtual void OuterRect(Rect& out) const;
    virtual DropDownSizer* Sizer();

    // The dialog owns the control from now on and hands it back: one constructed here from the
    // arguments, or one made elsewhere (never null). Loads and saves visit them in this order.
    template <std::derived_from<DialogControl> T, typename... Args>
    requires std::constructible_from<T, Args...> T& AddControl(Args&&... args) {
        return AddControl(std::make_unique<T>(std::forward<Args>(args)...));
    }
    template <std::derived_from<DialogControl> T>
    T& AddControl(std::unique_ptr<T> control) {
        T& added = *control;
        Keep(std::move(control));
        return added;
    }
    int32_t ResourceId() const { return rid_; }
    Observable* Owner() const { return owner_; }

    // A control that could not show its loaded value reports it here; the load's error note
    // names it.
    void NoteRefusedValue(const std::string& value);
    // The error notes posted by loads so far (one at most per load).
    int32_t LoadNotes() const { return loadNotes_; }
    // Why the last save's first refused configuration write failed, when the configuration file
    // says (a full disk, say); empty otherwise.
    const std::string& SaveFailure() const { return saveFailure_; }

    static long DialogEventTrampoline(WINDOW win, EVENT* ev);

  protected:
    // After a load: one error note for a failed read, else for the values controls refused.
    void PostLoadProblems(Status readResult);
    void BeginLoad() { refused_.clear(); }

  private:
    void Keep(std::unique_ptr<DialogControl> control);

    int32_t rid_;
    Observable* owner_;
    WINDOW window_ = NULL_WIN;
    std::vector<std::unique_ptr<DialogControl>> controls_;
    size_t cursor_ = 0;
    std::unique_ptr<DropDownSizer> sizer_;
    std::vector<std::string> refused_;
    std::string saveFailure_;
    int32_t loadNotes_ = 0;
};

}  // namespace kestrel
