#pragma once

// The options of one action for one event: six small dialogs opened from Event Actions, whose
// record and defaults source they share. They show the event's pending values, else the
// server's, and their OK writes only into that record; nothing goes to the server from here.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "console/dialogs/dialog_builder.h"
#include "console/resources/dialogs.h"

namespace kestrel {

class AttributeDualList;

class NotificationDialog : public TableDialog {
  public:
    // The code "Edit Users..." writes, and the per-event choices a dual list follows.
    static constexpr int32_t kEditUsersCode = 10201;

    NotificationDialog(Observable* owner, int32_t rid, std::span<const ControlSpec> table,
                       std::string eventName, Message* record, RecordDefaults* defaults);
    ~NotificationDialog() override;

    int32_t EventHandler(WINDOW win, EVENT* ev) override;
    // An announcement of the dual list's choices reloads them.
    int32_t Notify(AttributeUpdate* update) override;

    const std::string& EventName() const { return eventName_; }
    AttributeDualList* DualList() const;

  protected:
    void Built() override;
    // After the choices were read again on an announcement.
    virtual void Reloaded(Status result);

  private:
    void LeaveOwner();

    std::string eventName_;
    int32_t choicesCode_ = 0;
    bool registered_ = false;
};

class NotifyAdministratorsDialog : public NotificationDialog {
  public:
    static constexpr int32_t kResource = kNotifyAdministratorsDialog;
    static std::span<const ControlSpec> Table();
    NotifyAdministratorsDialog(Observable* owner, int32_t rid, std::string eventName,
                               Message* record, RecordDefaults* defaults)
        : NotificationDialog(owner, rid, Table(), std::move(eventName), record, defaults) {}
};

// The kinds of notification an event offers (10010): the buttons taken for the words "All",
// "Domain" and "Some", in the words' order, and the choices of the kind group, one per button.
// Other words are no choice.
struct NotificationKinds {
    std::vector<int32_t> buttons;
    std::string choices;
};
NotificationKinds TakeNotificationKinds(const std::string& offered);

class NotifyUsersDialog : public NotificationDialog {
  public:
    static constexpr int32_t kResource = kNotifyUsersDialog;
    static std::span<const ControlSpec> Table();
    NotifyUsersDialog(Observable* owner, int32_t rid, std::string eventName, Message* record,
                      RecordDefaults* defaults)
        : NotificationDialog(owner, rid, Table(), std::move(eventName), record, defaults) {}

    // The users only for "Specific Users:", the interval only for "Notify Every".
    void UpdateEnabling();

  protected:
    // The kinds of notification the event offers (10010) make the kind group's buttons.
    std::vector<int32_t> ReadsBeforeBuild() const override { return {10010}; }
    std::unique_ptr<DialogControl> MakeRow(const ControlSpec& row) override;
    void Loaded() override;
    bool OnControl(int32_t id) override;
    void Reloaded(Status result) override;

  private:
    bool choicesRead_ = true;
};

class PageUsersDialog : public NotificationDialog {
  public:
    static constexpr int32_t kResource = kPageUsersDialog;
    static std::span<const ControlSpec> Table();
    PageUsersDialog(Observable* owner, int32_t rid, std::string eventName, Message* record,
                    RecordDefaults* defaults)
        : NotificationDialog(owner, rid, Table(), std::move(eventName), record, defaults) {}
};

class SendEmailDialog : public NotificationDialog {
  public:
    static constexpr int32_t kResource = kSendEmailDialog;
    static std::span<const ControlSpec> Table();
    SendEmailDialog(Observable* owner, int32_t rid, std::string eventName, Message* record,
                    RecordDefaults* defaults)
        : NotificationDialog(owner, rid, Table(), std::move(eventName), record, defaults) {}
};

class RunCommandFileDialog : public NotificationDialog {
  public:
    static constexpr int32_t kResource = kRunCommandFileDialog;
    static std::span<const ControlSpec> Table();
    RunCommandFileDialog(Observable* owner, int32_t rid, std::string eventName, Message* record,
                         RecordDefaults* defaults)
        : NotificationDialog(owner, rid, Table(), std::move(eventName), record, defaults) {}
};

class ShutdownServerActionDialog : public NotificationDialog {
  public:
    static constexpr int32_t kResource = kShutdownServerActionDialog;
    static std::span<const ControlSpec> Table();
    ShutdownServerActionDialog(Observable* owner, int32_t rid, std::string eventName,
                               Message* record, RecordDefaults* defaults)
        : NotificationDialog(owner, rid, Table(), std::move(eventName), record, defaults) {}
};

}  // namespace kestrel
