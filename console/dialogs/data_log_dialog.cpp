/*
 * Gives the log viewer the data log's own parts: its line function, column pictures and the code
 * that erases it.
 */
#include "console/dialogs/data_log_dialog.h"

#include <string>

#include "console/dialogs/log_pages.h"

namespace kestrel {

LogViewerDialog::PageForm DataLogDialog::Form() const {
    return {0, &DataLine};
}

Status DataLogDialog::Build() {
    return BuildColumns(DataColumnPictures());
}

Status DataLogDialog::Erase() {
    return EraseLog(console_code::kDataLogErase, kLogName);
}

}  // namespace kestrel
