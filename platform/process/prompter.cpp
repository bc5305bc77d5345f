/*
 * Sends notices and beeps through one process-wide atomic pointer, where null stands for the
 * built-in stderr prompter, so a message can be shown before anything was installed.
 */
#include "platform/process/prompter.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace kestrel::platform {

namespace {

std::atomic<Prompter*> g_prompter{nullptr};

StderrPrompter& DefaultPrompter() {
    static StderrPrompter prompter;
    return prompter;
}

}  // namespace

void StderrPrompter::Show(const std::string& title, const std::string& text, PromptIcon) {
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    std::fflush(stderr);
}

void StderrPrompter::Beep() {
    // A bell in a log file or a pipe is only noise.
    if (isatty(STDERR_FILENO) == 1) {
        std::fputc('\a', stderr);
        std::fflush(stderr);
    }
}

Prompter& CurrentPrompter() {
    Prompter* installed = g_prompter.load(std::memory_order_acquire);
    return installed != nullptr ? *installed : DefaultPrompter();
}

Prompter* SetPrompter(Prompter* prompter) {
    // Swapping in one step gives each of two concurrent installers a different predecessor; the
    // release half lets a thread that loads the pointer see the prompter fully built.
    return g_prompter.exchange(prompter, std::memory_order_acq_rel);
}

void ShowPrompt(const std::string& title, const std::string& text, PromptIcon icon) {
    CurrentPrompter().Show(title, text, icon);
}

void Beep() {
    CurrentPrompter().Beep();
}

}  // namespace kestrel::platform
