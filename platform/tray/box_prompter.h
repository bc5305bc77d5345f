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
    // Null when the display ($DISPLAY) cannot be opened.
    static std::unique_ptr<BoxPrompter> Open();

    // The box waits for its button. Only the thread that opened the prompter drives the
    // toolkit: from any other thread the notice goes to standard error.
    void Show(const std::string& title, const std::string& text, PromptIcon icon) override;
    void Beep() override;

  private:
    BoxPrompter() = default;

    std::thread::id owner_ = std::this_thread::get_id();
    StderrPrompter fallback_;
};

}  // namespace kestrel::platform
