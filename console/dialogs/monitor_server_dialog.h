#pragma once

// The Monitor Server dialog (resource 6): the servers discovery found, kept current while the
// dialog is open, a name typed or picked, the attach of that server, and the box that makes the
// console attach the local server at its next start.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "console/resources/dialogs.h"
#include "console/rules/attach_thread.h"
#include "console/rules/server_rows.h"
#include "ui/resource_dialog.h"

namespace kestrel {

class AttributeCheckBox;
class AttributeEditField;
class AttributeListBox;
class FittedFont;
class ListItem;

// What the dialog needs beyond its owner's attribute requests.
struct MonitorServerServices {
    // The merged host list as it stands (read when the dialog opens).
    std::function<std::vector<ServerRowFields>()> hosts;
    // Whether the UPS server program is installed on this computer.
    std::function<bool()> serverInstalled;
    // AutoConnect (configuration id 266): the read's result and text; the write's result.
    std::function<Status(std::string& text)> readAutoConnect;
    std::function<Status(const std::string& text)> writeAutoConnect;
    // Cuts an attach under way short (the dialog goes while it waits on a silent server).
    std::function<void()> cancelAttach;
    // The name the console last attached with success, as it was asked for; empty when none.
    std::function<std::string()> attachedName;
};

class MonitorServerDialog : public ResourceDialog {
  public:
    static constexpr int32_t kAttachButton = 1;
    static constexpr int32_t kCancelButton = 2;
    static constexpr int32_t kNameField = 3;
    static constexpr int32_t kServerList = 4;
    static constexpr int32_t kFirstHeader = 5;  // 5 to 8
    static constexpr int32_t kLocalBox = 11;

    MonitorServerDialog(Observable* owner, MonitorServerServices services,
                        int32_t rid = kMonitorServerDialog);
    ~MonitorServerDialog() override;

    int32_t EventHandler(WINDOW win, EVENT* ev) override;
    // Host added, changed or removed (7025, 7027, 7026), the host's texts in the update.
    int32_t Notify(AttributeUpdate* update) override;

    // The attach's result, posted by the thread that made it.
    static constexpr long kAttachDone = 0x406;

    // SetAttribute (7037, name) through the owner. The dialog calls it on a thread of its own:
    // a server that does not answer keeps it waiting, and the windows answer meanwhile.
    Status Attach(const std::string& name);
    // The first entry whose server name equals `name` ignoring case: `name` takes the entry's
    // spelling and `row` its text; 0, or 49 when none matches.
    Status FindRowByName(std::string& name, std::string& row);
    // Fits the list font to 76 fixed-pitch columns and places the headers over the columns.
    void LayoutColumns(WINDOW dialog);

    const std::string& ServerName() const { return serverName_; }
    AttributeListBox* ServerList() const { return list_.get(); }
    AttributeEditField* NameField() const { return nameField_.get(); }
    // An attach (or the re-attach after a failed one) has not come back yet.
    bool Attaching() const { return attach_.Running(); }

  private:
    void Opened(WINDOW win);
    void Closed();
    void OnAttach();
    // Runs Attach (name) on the attach thread; `reattach`: the server before, after a failure.
    void StartAttach(const std::string& name, bool reattach);
    void AttachDone();
    // Cancels an attach under way and waits for its thread.
    void EndAttach();
    void OnNameChanged(EVENT* ev);
    void OnListEvent(EVENT* ev);
    void AddHost(const ServerRowFields& fields);
    void ChangeHost(const ServerRowFields& fields);
    void RemoveHost(const ServerRowFields& fields);
    // The entry whose server name is `name` (ignoring case), -1 when none.
    int32_t FindEntry(const std::string& name);
    // The whole server name of the entry: the row shows it cut to its column.
    std::string NameOfEntry(int32_t index) const;
    // Lists the host's row and remembers its whole name.
    void AddRow(const ServerRowFields& fields);
    // The selected entry's name goes into the name field; nothing without a selection.
    void NameTheSelection();
    void SetNameText(const std::string& text);

    MonitorServerServices services_;
    std::unique_ptr<AttributeListBox> list_;
    // The whole name of each listed host's entry.
    std::map<const ListItem*, std::string> names_;
    std::unique_ptr<AttributeEditField> nameField_;
    AttributeCheckBox* localBox_ = nullptr;  // the dialog's control list owns it
    std::string serverName_;
    std::string currentServer_;
    std::unique_ptr<FittedFont> listFont_;
    WINDOW window_ = NULL_WIN;
    bool registered_ = false;
    AttachThread attach_;
    std::string attachName_;
    bool reattaching_ = false;
};

}  // namespace kestrel
