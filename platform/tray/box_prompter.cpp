#include "platform/tray/box_prompter.h"

#include <FL/Fl.H>
#include <FL/Fl_Widget.H>
#include <FL/fl_ask.H>
#include <FL/x.H>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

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

constexpr std::size_t kLineLength = 64;  // characters: a box well inside any screen

// The box is as wide as its longest line: long lines are broken at blanks, and a word (a key
// path, say) longer than a line after a "\" or "/" where it has one.
std::string Wrapped(const std::string& text) {
    std::string out;
    std::size_t column = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find_first_of(" \n", start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string word = text.substr(start, end - start);
        while (word.size() > kLineLength) {
            std::size_t cut = word.find_last_of("\\/", kLineLength - 1);
            cut = cut == std::string::npos || cut == 0 ? kLineLength : cut + 1;
            if (column > 0) {
                out += '\n';
            }
            out += word.substr(0, cut);
            word.erase(0, cut);
            column = kLineLength;  // the rest starts a line of its own
        }
        if (column > 0 && column + 1 + word.size() > kLineLength) {
            out += '\n';
            column = 0;
        } else if (column > 0) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        if (end < text.size() && text[end] == '\n') {
            out += '\n';
            column = 0;
        }
        start = end + 1;
    }
    return out;
}

void ShowBox(const std::string& title, const std::string& text, PromptIcon icon) {
    fl_message_title(title.c_str());
    fl_message_hotspot(0);  // in the middle of the screen, not under a pointer far away
    Fl_Widget* picture = fl_message_icon();
    picture->label(IconLabel(icon));
    picture->labelcolor(icon == PromptIcon::kStop ? FL_RED : FL_BLUE);
    fl_ok = "OK";
    fl_close = "OK";
    // The text is shown as it is: a "%" in it is no format.
    fl_message("%s", Wrapped(text).c_str());
}

// The box in a process of its own, left to run after this one ends: false when it could not
// be started.
bool ShowDetached(const std::string& title, const std::string& text, PromptIcon icon) {
    const pid_t middle = fork();
    if (middle < 0) {
        return false;
    }
    if (middle == 0) {
        // The middle process leaves at once, so the box is nobody's zombie.
        setsid();
        if (fork() == 0) {
            // Nothing of the program's stays open in it: a reader of its output sees the end.
            const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
            for (int fd = 0; fd <= 2 && null >= 0; ++fd) {
                dup2(null, fd);
            }
            close_range(3, ~0U, 0);
            Display* display = XOpenDisplay(nullptr);
            if (display != nullptr) {
                fl_open_display(display);
                ShowBox(title, text, icon);
            }
            _exit(0);
        }
        _exit(0);
    }
    int status = 0;
    while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

std::unique_ptr<BoxPrompter> BoxPrompter::Open(Mode mode) {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') {
        return nullptr;
    }
    if (mode == Mode::kDetached) {
        // Only looked at: each box opens the display in its own process.
        Display* display = XOpenDisplay(nullptr);
        if (display == nullptr) {
            return nullptr;
        }
        XCloseDisplay(display);
    } else if (fl_display == nullptr) {
        Display* opened = XOpenDisplay(nullptr);
        if (opened == nullptr) {
            return nullptr;
        }
        fl_open_display(opened);
    }
    return std::unique_ptr<BoxPrompter>(new BoxPrompter(mode));
}

void BoxPrompter::Show(const std::string& title, const std::string& text, PromptIcon icon) {
    if (std::this_thread::get_id() != owner_ ||
        (mode_ == Mode::kDetached && !ShowDetached(title, text, icon))) {
        fallback_.Show(title, text, icon);
        return;
    }
    if (mode_ == Mode::kWait) {
        ShowBox(title, text, icon);
    }
}

void BoxPrompter::Beep() {
    fl_beep(FL_BEEP_DEFAULT);
}

}  // namespace kestrel::platform
