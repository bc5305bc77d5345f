#include "platform/tray/box_prompter.h"

#include <FL/Fl.H>
#include <FL/Fl_Widget.H>
#include <FL/fl_ask.H>
#include <FL/x.H>
#include <X11/Xlib.h>

#include <cstdlib>

namespace kestrel::platform {

namespace {

const char* IconLabel(PromptIcon icon) {
    switch (icon) {
        case PromptIcon::kStop:
            return "X";
        case PromptIcon::kQuestion:
            return "?";
        case PromptIcon::kWarning:
            return "!";
        case PromptIcon::kInformation:
        case PromptIcon::kNone:
            break;
    }
    return "i";
}

}  // namespace

std::unique_ptr<BoxPrompter> BoxPrompter::Open() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        return nullptr;
    }
    if (fl_display == nullptr) {
        Display* opened = XOpenDisplay(nullptr);
        if (opened == nullptr) {
            return nullptr;
        }
        fl_open_display(opened);
    }
    return std::unique_ptr<BoxPrompter>(new BoxPrompter());
}

void BoxPrompter::Show(const std::string& title, const std::string& text, PromptIcon icon) {
    if (std::this_thread::get_id() != owner_) {
        fallback_.Show(title, text, icon);
        return;
    }
    fl_message_title(title.c_str());
    fl_message_hotspot(0);  // in the middle of the screen, not under a pointer far away
    Fl_Widget* picture = fl_message_icon();
    picture->label(IconLabel(icon));
    picture->labelcolor(icon == PromptIcon::kStop ? FL_RED : FL_BLUE);
    fl_ok = "OK";
    fl_close = "OK";
    // The text is shown as it is: a "%" in it is no format.
    fl_message("%s", text.c_str());
}

void BoxPrompter::Beep() {
    fl_beep(FL_BEEP_DEFAULT);
}

}  // namespace kestrel::platform
