#pragma once

// "Event Users" (resource 26): the people the server's event actions reach. The user list with
// add, rename and delete, and the selected user's messaging, paging and e-mail settings. OK
// writes every change and the list in one group write, then tells the console which of the
// notification lists changed so that the dialogs underneath reload them.

#include <span>
#include <vector>

#include "console/dialogs/entry_list_dialog.h"
#include "console/resources/dialogs.h"

namespace kestrel {

class EventUsersDialog : public EntryListDialog {
  public:
    static constexpr int32_t kResource = kEventUsersDialog;
    static std::span<const ControlSpec> Table();
    static const EntryCodes& Codes();

    explicit EventUsersDialog(Observable* owner, int32_t rid = kResource, Message* record = nullptr,
                              RecordDefaults* defaults = nullptr);
    ~EventUsersDialog() override;

    // 6010 (the pager services changed): the pager service list is refilled and keeps its
    // selection when it can. Other updates go to the controls.
    int32_t Notify(AttributeUpdate* update) override;
    int32_t EventHandler(WINDOW win, EVENT* ev) override;

    virtual void UpdateEnabling();
    virtual Status AddUser(const std::string& name);
    virtual Status RenameUser(const std::string& name);

    // Which lists an OK announces: messaging (10004), paging (10020), e-mail (10024).
    struct Touched {
        bool messaging = false;
        bool paging = false;
        bool email = false;
    };
    const Touched& Announcing() const { return touched_; }

  protected:
    void Built() override;
    std::vector<int32_t> ReadsWithList() const override;
    void EntryShown() override;
    void UpdateNameButtons() override;

  private:
    void WatchServices();
    void StopWatching();
    void Confirm();
    // What a control of the dialog asks (`typed`: its field's text as typed, see TypedText).
    void OnControl(int32_t id, EVENT* ev, const std::string& typed);
    void Toggle(int32_t id);

    Touched touched_;
    bool registered_ = false;
};

// The notification address of a new user: this computer's name.
std::string ThisComputerName();

}  // namespace kestrel
