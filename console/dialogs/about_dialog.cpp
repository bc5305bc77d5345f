/*
 * Fills in the box's two texts as its window is created, the product line and the release, and
 * destroys the window when OK is pressed. The texts are set here because the release comes from
 * SuiteVersion() at run time.
 */
#include "console/dialogs/about_dialog.h"

#include "platform/process/program_options.h"

namespace kestrel {

namespace {

constexpr int32_t kProductLineId = 1;
constexpr int32_t kOkButton = 2;
constexpr int32_t kReleaseId = 3;

}  // namespace

std::string AboutDialog::ReleaseText() {
    return std::string("Release ") + platform::SuiteVersion();
}

int32_t AboutDialog::EventHandler(WINDOW win, EVENT* ev) {
    ResourceDialog::EventHandler(win, ev);
    switch (ev->type) {
        case E_CREATE:
            if (WINDOW line = xvt_win_get_ctl(win, kProductLineId)) {
                xvt_vobj_set_title(line, kProductLine);
            }
            // Each text is set only if the resource has its control.
            if (WINDOW release = xvt_win_get_ctl(win, kReleaseId)) {
                xvt_vobj_set_title(release, ReleaseText().c_str());
            }
            break;
        case E_CONTROL:
            if (ev->v.ctl.id == kOkButton) {
                xvt_vobj_destroy(win);
            }
            break;
        default:
            break;
    }
    return 0;
}

}  // namespace kestrel
