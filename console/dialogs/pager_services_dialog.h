#pragma once

// "Pager Services" (resource 27): the services the users' pagers are reached through, each with
// its answer delay, access code delay and exit code. OK writes every change and the list in one
// group write and, when the list changed, announces it (6010) so that the Event Users dialog
// underneath refills its pager service list.

#include <span>

#include "console/dialogs/entry_list_dialog.h"
#include "console/resources/dialogs.h"

namespace kestrel {

class PagerServicesDialog : public EntryListDialog {
  public:
    static constexpr int32_t kResource = kPagerServicesDialog;
    static std::span<const ControlSpec> Table();
    static const EntryCodes& Codes();

    explicit PagerServicesDialog(Observable* owner, int32_t rid = kResource,
                                 Message* record = nullptr, RecordDefaults* defaults = nullptr);

    int32_t EventHandler(WINDOW win, EVENT* ev) override;

    virtual Status AddService(const std::string& name);
    virtual Status RenameService(const std::string& name);

    bool ListChanged() const { return changed_; }

  protected:
    void EntryShown() override;

  private:
    void Confirm();

    bool changed_ = false;
};

}  // namespace kestrel
