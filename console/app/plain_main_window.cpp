/*
 * Passes the main window's menu commands, posted menu refresh and close box on to the console.
 * Every other event, and a posted message with another id, goes to WindowBase.
 */
#include "console/app/plain_main_window.h"

#include "console/app/console_ui.h"

namespace kestrel {

PlainMainWindow::PlainMainWindow(ConsoleUi& console, const MainWindowParams& params)
    : WindowBase(&console, params.rect, params.parent, params.type, params.title, params.menuBar,
                 params.flags, params.mask),
      console_(console) {}

int32_t PlainMainWindow::EventHandler(WINDOW win, EVENT* ev) {
    switch (ev->type) {
        // The tag is all the console needs to find its command; the event ends here and WindowBase
        // does not see it.
        case E_COMMAND:
            console_.Command(win, ev->v.cmd.tag);
            return 0;
        case E_USER:
            if (ev->v.user.id == ConsoleUi::kRefreshMenusRequest) {
                console_.RefreshMenus();  // posted from another thread
                return 0;
            }
            return WindowBase::EventHandler(win, ev);
        case E_CLOSE:
            // Closing the main window ends the program, as the task window's end does.
            xvt_vobj_destroy(console_.TaskWindow());
            return 0;
        default:
            return WindowBase::EventHandler(win, ev);
    }
}

}  // namespace kestrel
