#include "ui/window_exchange.h"

#include <mutex>

namespace kestrel {

namespace {

// Set once by the program before its windows open, read by every window's exchange.
std::mutex runnerLock;
WindowExchange::Runner& TheRunner() {
    static WindowExchange::Runner runner;
    return runner;
}

}  // namespace

void WindowExchange::SetRunner(Runner runner) {
    std::lock_guard hold(runnerLock);
    TheRunner() = std::move(runner);
}

bool WindowExchange::HasRunner() {
    std::lock_guard hold(runnerLock);
    return static_cast<bool>(TheRunner());
}

void WindowExchange::RunAside(std::function<void()> job) {
    Runner runner;
    {
        std::lock_guard hold(runnerLock);
        runner = TheRunner();
    }
    if (runner) {
        runner(std::move(job));
    } else {
        job();
    }
}

WindowExchange::WindowExchange(std::function<void(Phase)> shown) : shown_(std::move(shown)) {}

WindowExchange::~WindowExchange() {
    // An answer still on its way finds another generation and is thrown away.
    ++ticket_->generation;
}

void WindowExchange::Drop() {
    ++ticket_->generation;
    Show(Phase::kIdle);
}

void WindowExchange::Begin(WINDOW window, Phase phase, std::function<void()> work,
                           std::function<void()> done) {
    const uint64_t generation = ++ticket_->generation;
    Show(phase);
    Runner runner;
    {
        std::lock_guard hold(runnerLock);
        runner = TheRunner();
    }
    if (!runner) {
        work();
        Arrived(generation, done);
        return;
    }
    native::NativeWnd target = native::FromWindow(window);
    runner([work = std::move(work), done = std::move(done), target, ticket = ticket_, generation,
            self = this]() mutable {
        work();
        // The answer runs only while the window lives; a refused call means it went, and the
        // answer with it. The ticket is looked at on the user-interface thread only.
        (void)native::PostCall(
            target, [done = std::move(done), ticket = std::move(ticket), generation, self] {
                if (ticket->generation == generation) {
                    self->Arrived(generation, done);
                }
            });
    });
}

void WindowExchange::Arrived(uint64_t generation, const std::function<void()>& done) {
    if (ticket_->generation != generation) {
        return;
    }
    Show(Phase::kIdle);
    // Last: the answer may close the window, and this exchange with it.
    std::function<void()> call = done;
    call();
}

std::string WindowExchange::TitleFor(const std::string& title, Phase phase) {
    switch (phase) {
        case Phase::kLoading:
            return title + " - reading...";
        case Phase::kSaving:
            return title + " - saving...";
        case Phase::kIdle:
            break;
    }
    return title;
}

void WindowExchange::Show(Phase phase) {
    if (phase == phase_) {
        return;
    }
    phase_ = phase;
    if (shown_) {
        shown_(phase);
    }
}

}  // namespace kestrel
