#pragma once

// Test owners and windows for the window base: an owner that answers colours, paint locks and
// attribute requests like the console, an observer that logs, and a window that logs its end.

#include <string>
#include <vector>

#include "foundation/attribute_update.h"
#include "foundation/observable.h"
#include "ui/window_base.h"
#include "ui/window_owner.h"

namespace kestrel::ui_tests {

// Colour n of the palette: distinct for every index; the light shadow (9) white and the dark
// one (10) near black, as a console palette has them.
constexpr COLOR PaletteColour(int32_t n) {
    COLOR rgb = n == 9 ? 0xFFFFFFu : n == 10 ? 0x202020u : static_cast<COLOR>(n) * 0x101010u;
    return (static_cast<COLOR>(n) << 24) | rgb;
}

// The top of an owner chain, as the console object is.
class FakeOwner : public Observable, public WindowOwner {
  public:
    COLOR Colour(int32_t n) override { return PaletteColour(n); }
    void LockPaint(int32_t lock) override { locks.push_back(lock); }
    int32_t Set(int32_t code, const std::string& value) override {
        sets.push_back(std::to_string(code) + "=" + value);
        return 77;
    }
    int32_t Get(int32_t code, std::string& buffer) override {
        buffer = "value of " + std::to_string(code);
        return 78;
    }
    std::vector<int32_t> locks;
    std::vector<std::string> sets;
};

class Recorder : public Observable {
  public:
    int32_t Notify(AttributeUpdate* update) override {
        seen.push_back(update->Code());
        return 0;
    }
    std::vector<int32_t> seen;
};

// A window that notes its destruction (and, optionally, its events) in a shared log.
class LoggedWindow : public WindowBase {
  public:
    LoggedWindow(std::vector<std::string>* log, std::string name, Observable* owner,
                 const Rect& rect = Rect{10, 10, 110, 210}, WINDOW parent = NULL_WIN,
                 int32_t type = W_PLAIN, uint32_t flags = 0)
        : WindowBase(owner, rect, parent, type, name.c_str(), 0, flags, EM_ALL),
          log_(log),
          name_(std::move(name)) {}
    ~LoggedWindow() override { log_->push_back("~" + name_); }

    int32_t EventHandler(WINDOW win, EVENT* ev) override {
        log_->push_back(name_ + " event " + std::to_string(ev->type));
        events.push_back(ev->type);
        if (ev->type == E_UPDATE) {
            updates.push_back(ev->v.update.rct);
        }
        return WindowBase::EventHandler(win, ev);
    }
    void Show() override {
        log_->push_back("show " + name_);
        WindowBase::Show();
    }
    void Hide() override {
        log_->push_back("hide " + name_);
        WindowBase::Hide();
    }

    void OnCreate() override { log_->push_back("created " + name_); }

    std::vector<int32_t> events;
    std::vector<RCT> updates;

  private:
    std::vector<std::string>* log_;
    std::string name_;
};

}  // namespace kestrel::ui_tests
