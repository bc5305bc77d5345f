#pragma once

// The console's main window on the toolkit against a fake owner, and a check that each of its
// texts shows whole in the place it is drawn.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "console/window/main_window.h"
#include "tests/support/fake_owner.h"
#include "tests/xvt/ui_fixture.h"

namespace kestrel::testing {

class FakeHost : public MainWindowHost {
  public:
    explicit FakeHost(FakeOwner& owner, std::vector<int32_t>& commands)
        : owner_(owner), commands_(commands) {}
    Observable& Source() override { return owner_; }
    COLOR Colour(int32_t n) override { return owner_.Colour(n); }
    void AdjustBusy(bool) override {}
    void Command(WINDOW, int32_t tag) override { commands_.push_back(tag); }
    void RefreshMenus() override { commands_.push_back(-1); }
    void EndProgram() override { commands_.push_back(-2); }

  private:
    FakeOwner& owner_;
    std::vector<int32_t>& commands_;
};

class MainWindows : public xvt_tests::UiTest {
  protected:
    void SetUp() override;
    void TearDown() override;
    void Open(const Rect& rect);
    static Rect Outer(const WindowBase& w);

    FakeOwner console_;
    std::vector<int32_t> commands_;
    std::unique_ptr<MainWindow> main_;
};

// A text that does not show whole: it needs `width` pixels where it has `room`.
struct CutText {
    std::string where;
    std::string text;
    int32_t width;
    int32_t room;
};
std::ostream& operator<<(std::ostream& out, const CutText& cut);

// Every caption, value and unit of the panes, the gauges' scale labels, the model caption and
// the last events, measured in the font of the window that draws them.
std::vector<CutText> TextsNotShownWhole(const MainWindow& main);

// Feeds the main window a modular UPS with an environment monitor (every pane shown, every
// reading filled), with the server's events and model caption.
void ShowEveryPane(FakeOwner& console);

}  // namespace kestrel::testing
