#include "console/dialogs/event_log_dialog.h"

#include <string>

#include "console/dialogs/log_pages.h"

namespace kestrel {

Status EventLogDialog::LoadPage(int32_t first) {
    std::string page;
    Status result = ReadPage(page, first);
    AddLines(PageLines(page), first == 0 ? 1 : 0, &EventLine);
    return result;
}

Status EventLogDialog::Build() {
    return BuildColumns(EventColumnPictures());
}

Status EventLogDialog::Erase() {
    return EraseLog(console_code::kEventLogErase, kLogName);
}

}  // namespace kestrel
