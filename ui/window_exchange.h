#pragma once

// A window's reads and writes of its server, made off the user-interface thread. The window
// starts an exchange with the work (run on the program's background worker) and what to do with
// its result (run on the user-interface thread, while the window lives). The window shows what
// is under way through `shown`; it may close at any time: an answer that comes for a window that
// has gone, or for an exchange dropped or started again since, is thrown away unrun.
//
//   WindowExchange exchange_{[this](WindowExchange::Phase phase) { ShowPhase(phase); }};
//   exchange_.Start<Values>(Window(), WindowExchange::Phase::kLoading,
//       [codes] { return ReadValues(codes); },          // worker: no toolkit, no window
//       [this](Values values) { Fill(values); });        // user-interface thread
//
// The work must not touch the window or anything that goes with it: it gets copies, and what it
// calls must be safe off the user-interface thread. The program installs the worker once
// (SetRunner); without one, the work and its result run at once on the calling thread, as for a
// server that answers at once.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "xvt/native.h"
#include "xvt/xvt.h"

namespace kestrel {

class WindowExchange {
  public:
    enum class Phase : uint8_t {
        kIdle,     // nothing under way
        kLoading,  // reading what the window shows
        kSaving,   // writing what the user confirmed
    };
    // Runs a job off the user-interface thread, in the order given.
    using Runner = std::function<void(std::function<void()>)>;

    // The worker every window's exchanges go to; empty: none (jobs run at once).
    static void SetRunner(Runner runner);
    static bool HasRunner();
    // Work with no answer for any window (a closing window's last words): on the worker, or at
    // once without one.
    static void RunAside(std::function<void()> job);

    explicit WindowExchange(std::function<void(Phase)> shown = {});
    ~WindowExchange();
    WindowExchange(const WindowExchange&) = delete;
    WindowExchange& operator=(const WindowExchange&) = delete;

    // Starts `work` for `window`, in `phase`; what was under way is dropped. `done` gets the
    // result on the user-interface thread unless the window went or the exchange was dropped or
    // started again meanwhile; the phase is back to idle before it runs.
    template <class T>
    void Start(WINDOW window, Phase phase, std::function<T()> work, std::function<void(T)> done) {
        auto result = std::make_shared<T>();
        Begin(
            window, phase, [work = std::move(work), result] { *result = work(); },
            [done = std::move(done), result] { done(std::move(*result)); });
    }
    // The same for work without a result.
    void Start(WINDOW window, Phase phase, std::function<void()> work, std::function<void()> done) {
        Begin(window, phase, std::move(work), std::move(done));
    }

    // A window's title while `phase` is under way: " - reading..." or " - saving..." after it.
    static std::string TitleFor(const std::string& title, Phase phase);

    Phase Current() const { return phase_; }
    bool Busy() const { return phase_ != Phase::kIdle; }
    // What is under way is forgotten: its answer is thrown away when it comes.
    void Drop();

  private:
    // The window's side of the exchanges, shared with the answers on their way.
    struct Ticket {
        uint64_t generation = 0;
    };

    void Begin(WINDOW window, Phase phase, std::function<void()> work, std::function<void()> done);
    void Arrived(uint64_t generation, const std::function<void()>& done);
    void Show(Phase phase);

    std::function<void(Phase)> shown_;
    Phase phase_ = Phase::kIdle;
    std::shared_ptr<Ticket> ticket_ = std::make_shared<Ticket>();
};

}  // namespace kestrel
