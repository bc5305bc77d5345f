#include "console/dialogs/data_log_dialog.h"

#include <string>

#include "console/dialogs/log_pages.h"

namespace kestrel {

Status DataLogDialog::LoadPage(int32_t first) {
    std::string page;
    Status result = ReadPage(page, first);
    AddLines(PageLines(page), 0, &DataLine);
    return result;
}

Status DataLogDialog::Build() {
    return BuildColumns(DataColumnPictures());
}

Status DataLogDialog::Erase() {
    return EraseLog(console_code::kDataLogErase, kLogName);
}

}  // namespace kestrel
