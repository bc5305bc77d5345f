/*
 * Records in memory what would be shown or sounded, so that a test can read it back through copies
 * and compare.
 */
#pragma once

// A prompter that keeps every call, to be installed with platform::ScopedPrompter.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/process/prompter.h"

namespace kestrel::testing {

class RecordingPrompter : public platform::Prompter {
  public:
    struct Shown {
        std::string title;
        std::string text;
        platform::PromptIcon icon;
    };

    void Show(const std::string& title, const std::string& text,
              platform::PromptIcon icon) override;
    void Beep() override;

    std::vector<Shown> Prompts() const;
    int32_t Beeps() const;

  private:
    // Guards both prompts_ and beeps_; mutable because the const readers must lock it too.
    mutable std::mutex lock_;
    std::vector<Shown> prompts_;
    int32_t beeps_ = 0;
};

}  // namespace kestrel::testing
