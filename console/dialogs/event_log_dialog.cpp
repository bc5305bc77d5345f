/*
 * Gives the shared log viewer what is particular to events: how a record becomes a line, the
 * column pictures and the erase request.
 */
#include "console/dialogs/event_log_dialog.h"

#include <string>

#include "console/dialogs/log_pages.h"

namespace kestrel {

LogViewerDialog::PageForm EventLogDialog::Form() const {
    return {1, &EventLine};
}

Status EventLogDialog::Build() {
    return BuildColumns(EventColumnPictures());
}

Status EventLogDialog::Erase() {
    return EraseLog(console_code::kEventLogErase, kLogName);
}

}  // namespace kestrel
