#pragma once

// The prompter of the programs that have a display but no toolkit window of their own: each
// notice is a modal box of FLTK's on the X display, so that it reaches a user who started
// the program from a desktop session, where standard error goes nowhere.

#include <memory>
#include <string>
#include <thread>

#include "platform/process/prompter.h"

namespace kestrel::platform {

class BoxPrompter : public Prompter {
  public:
    enum class Mode {
        kWait,  // Show returns once the box has been dismissed
        // Show returns at once: a process of its own shows the box, for a program that runs
        // unattended and must not stop for a click (it does not use the toolkit itself).
        kDetached,
    };

    // Null when the display ($DISPLAY) cannot be opened.
    static std::unique_ptr<BoxPrompter> Open(Mode mode = Mode::kWait);

    // Only the thread that opened the prompter drives the toolkit: from any other thread the
    // notice goes to standard error (as when a detached box cannot be started).
    void Show(const std::string& title, const std::string& text, PromptIcon icon) override;
    void Beep() override;

  private:
    explicit BoxPrompter(Mode mode) : mode_(mode) {}

    Mode mode_;
    std::thread::id owner_ = std::this_thread::get_id();
    StderrPrompter fallback_;
};

}  // namespace kestrel::platform
