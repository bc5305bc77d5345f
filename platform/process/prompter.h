#pragma once

// Message boxes that are needed where no toolkit window exists (before the console's toolkit
// is up, or in a program without one). Everything goes through one process-wide prompter: by
// default it writes to stderr, the console installs one that shows a toolkit box, and tests
// install a recorder.

#include <cstdint>
#include <string>

namespace kestrel::platform {

enum class PromptIcon : int32_t {
    kNone = 0,
    kStop = 16,
    kQuestion = 32,
    kWarning = 48,
    kInformation = 64,
};

class Prompter {
  public:
    virtual ~Prompter() = default;
    // A modal notice with one OK button; returns when it has been dismissed.
    virtual void Show(const std::string& title, const std::string& text, PromptIcon icon) = 0;
    // The default beep.
    virtual void Beep() = 0;
};

// Writes "title: text" lines to stderr; the beep is a bell character, only on a terminal.
class StderrPrompter : public Prompter {
  public:
    void Show(const std::string& title, const std::string& text, PromptIcon icon) override;
    void Beep() override;
};

// The prompter in use: the installed one, else the stderr prompter.
Prompter& CurrentPrompter();
// Installs `prompter` (not owned; null restores the stderr prompter) and returns the one
// installed before, null when that was the default.
Prompter* SetPrompter(Prompter* prompter);

// Shortcuts through CurrentPrompter().
void ShowPrompt(const std::string& title, const std::string& text, PromptIcon icon);
void Beep();

// Installs a prompter for a scope and puts the previous one back.
class ScopedPrompter {
  public:
    explicit ScopedPrompter(Prompter* prompter) : previous_(SetPrompter(prompter)) {}
    ScopedPrompter(const ScopedPrompter&) = delete;
    ScopedPrompter& operator=(const ScopedPrompter&) = delete;
    ~ScopedPrompter() { SetPrompter(previous_); }

  private:
    Prompter* previous_;
};

}  // namespace kestrel::platform
