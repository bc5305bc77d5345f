#include "console/dialogs/data_log_dialog.h"

#include <string>

#include "console/dialogs/log_pages.h"

namespace kestrel {

int32_t DataLogDialog::LoadPage(int32_t first) {
    std::string page;
    int32_t result = ReadPage(page, first);
    AddLines(PageLines(page), 0, &DataLine);
    return result;
}

int32_t DataLogDialog::Build() {
    return BuildColumns(DataColumnPictures());
}

int32_t DataLogDialog::Erase() {
    return EraseLog(console_code::kDataLogErase, kLogName);
}

}  // namespace kestrel
