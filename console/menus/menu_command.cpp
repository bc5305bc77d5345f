#include "console/menus/menu_command.h"

#include <cstdlib>
#include <memory>
#include <optional>

#include "comm/attribute_codes.h"
#include "comm/message.h"
#include "console/resources/menu_bar.h"
#include "foundation/attribute_update.h"
#include "foundation/error_logger.h"
#include "foundation/status.h"
#include "foundation/status_text.h"

namespace kestrel {

namespace {

constexpr int32_t kFollowed[] = {kStatusWord, kCommState, kServerChanged};

}  // namespace

MenuCommand::MenuCommand(MenuHost* owner, int32_t menuId, int32_t enableMask)
    : owner_(owner), menuId_(menuId), enableMask_(enableMask) {
    if (owner_) {
        for (int32_t code : kFollowed) {
            (void)owner_->Register(code, this);  // held already: nothing to add
        }
    }
    MenuCommand::Enable(false);
}

MenuCommand::~MenuCommand() {
    if (owner_) {
        for (int32_t code : kFollowed) {
            (void)owner_->Unregister(code, this);  // the command is going; nothing to tell
        }
    }
}

// The enable rules read what the console holds of the server: they run on every update, and
// never wait on a reply.
AttributeReader MenuCommand::Reader() const {
    return [owner = owner_](int32_t code, std::string& text) {
        return owner ? owner->ReadHeld(code, text) : status::kNotConnected;
    };
}

GroupReader MenuCommand::GroupReads() const {
    return [owner = owner_](const std::vector<int32_t>& codes) {
        std::vector<std::string> values;
        if (!owner) {
            return values;
        }
        Message message(message_type::kGet);
        for (int32_t code : codes) {
            // A Get item in a Get message is always taken.
            (void)message.AddItem(std::make_unique<MessageItem>(message_type::kGet, code, "0"));
        }
        (void)owner->ReadHeldGroup(message);  // the replies tell, whatever the result
        for (MessageItem* item = message.FirstItem(); item; item = message.NextItem()) {
            if (item->StatusWord() == 0) {
                values.push_back(item->ValueText());
            }
        }
        return values;
    };
}

int32_t MenuCommand::Notify(AttributeUpdate* update) {
    if (update == nullptr) {
        return 0;
    }
    if (std::optional<bool> available = CheckAvailability(menuId_, Reader(), GroupReads())) {
        available_ = *available;
    }
    bool enabled = CanExecute() && MenuItemEnabled(enableMask_, available_, update->Code(),
                                                   update->GetValue(), Reader());
    Enable(enabled);
    return 0;
}

void MenuCommand::Enable(bool on) {
    WINDOW main = owner_ ? owner_->MainWindowHandle() : NULL_WIN;
    if (main != NULL_WIN) {
        xvt_menu_set_item_enabled(main, menuId_, on ? TRUE : FALSE);
    }
}

void MenuCommand::SetItemTitle(int32_t index) {
    WINDOW main = owner_ ? owner_->MainWindowHandle() : NULL_WIN;
    char* title = xvt_res_get_menu_data(kMainMenuBar, menuId_, index);
    if (title != nullptr) {
        if (main != NULL_WIN) {
            xvt_menu_set_item_title(main, menuId_, title);
        }
        std::free(title);
    }
}

Status MenuCommand::SendCommand(int32_t code, const std::string& value, const std::string& name) {
    if (!owner_) {
        return ReportCommandResult(Status::kNotConnected, name);
    }
    if (sending_) {
        return Status::kOk;  // one at a time: its answer is told when it comes
    }
    sending_ = true;
    // Known at once from a host that replies at once; else told when it comes.
    auto answered = std::make_shared<std::optional<Status>>();
    MenuHost* owner = owner_;
    owner_->Exchange([owner, code, value] { return owner->Set(code, value); },
                     [this, name, answered](int32_t result) {
                         sending_ = false;
                         // The command is an attribute write, whose answer is a number.
                         *answered = ReportCommandResult(ToStatus(result), name);
                     });
    return answered->value_or(Status::kOk);
}

Status MenuCommand::ReportCommandResult(Status result, const std::string& name) {
    if (result != Status::kOk) {
        std::string text = "The command \"" + name + "\" failed (" + StatusText(result) + ").";
        ReportError(text, __FILE__, __LINE__);
        xvt_dm_post_error("%s", text.c_str());
    }
    return result;
}

}  // namespace kestrel
