/*
 * Appends prompts and counts beeps under one mutex, so calls may come from several threads at
 * once.
 */
#include "tests/support/recording_prompter.h"

namespace kestrel::testing {

void RecordingPrompter::Show(const std::string& title, const std::string& text,
                             platform::PromptIcon icon) {
    std::lock_guard<std::mutex> guard(lock_);
    prompts_.push_back({title, text, icon});
}

void RecordingPrompter::Beep() {
    std::lock_guard<std::mutex> guard(lock_);
    ++beeps_;
}

std::vector<RecordingPrompter::Shown> RecordingPrompter::Prompts() const {
    std::lock_guard<std::mutex> guard(lock_);
    // The copy is made before the guard unlocks, so a later Show cannot change it.
    return prompts_;
}

int32_t RecordingPrompter::Beeps() const {
    std::lock_guard<std::mutex> guard(lock_);
    return beeps_;
}

}  // namespace kestrel::testing
