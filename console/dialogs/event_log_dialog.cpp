#include "console/dialogs/event_log_dialog.h"

#include <string>

#include "console/dialogs/log_pages.h"

namespace kestrel {

int32_t EventLogDialog::LoadPage(int32_t first) {
    std::string page;
    int32_t result = ReadPage(page, first);
    AddLines(PageLines(page), first == 0 ? 1 : 0, &EventLine);
    return result;
}

int32_t EventLogDialog::Build() {
    return BuildColumns(EventColumnPictures());
}

int32_t EventLogDialog::Erase() {
    return EraseLog(console_code::kEventLogErase, kLogName);
}

}  // namespace kestrel
