#pragma once

// The console's main window: the menu bar, the status and information strips, the readings,
// the bar graphs, the model caption and the last two events, laid out in character cells.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "console/resources/menu_bar.h"
#include "console/window/bar_gauge.h"
#include "console/window/event_panes.h"
#include "console/window/reading_panes.h"
#include "console/window/strips.h"
#include "ui/event_masks.h"
#include "ui/window_base.h"

namespace kestrel {

// What the main window asks of the console object that made it (it has no owner).
class MainWindowHost {
  public:
    virtual ~MainWindowHost() = default;
    // Registrations, attribute reads and writes.
    virtual Observable& Source() = 0;
    // The panes' reads: the console's answers from what it holds of the server.
    [[nodiscard]] virtual int32_t Read(int32_t code, std::string& buffer) {
        return Source().Get(code, buffer);
    }
    virtual COLOR Colour(int32_t n) = 0;
    virtual void AdjustBusy(bool up) = 0;
    virtual void Command(WINDOW win, int32_t tag) = 0;
    virtual void RefreshMenus() = 0;
    // Closing the main window ends the program.
    virtual void EndProgram() = 0;
};

class MainWindow : public WindowBase {
  public:
    static constexpr const char* kTitle = "Kestrel plus";
    static constexpr uint32_t kWindowFlags =
        WSF_SIZE | WSF_CLOSE | kIgnoredWindowFlag10 | kIgnoredWindowFlag80;
    static constexpr EVENT_MASK kEventMask = kTopWindowEvents;
    static constexpr long kRefreshMenusRequest = 0x400;

    MainWindow(std::unique_ptr<MainWindowHost> host, const Rect& rect, WINDOW parent,
               int32_t type = W_DOC, const char* title = kTitle, int32_t menu = kMainMenuBar,
               uint32_t flags = kWindowFlags, EVENT_MASK mask = kEventMask);
    ~MainWindow() override;

    int32_t Notify(AttributeUpdate* update) override;
    [[nodiscard]] int32_t Set(int32_t code, const std::string& value) override;
    [[nodiscard]] int32_t Get(int32_t code, std::string& buffer) override;
    void Draw() override;
    // Shows the window and its panes, the smart ones only while the layout has them.
    void Show() override;
    void OnCreate() override;
    void LockPaint(int32_t lock) override;
    int32_t EventHandler(WINDOW win, EVENT* ev) override;
    COLOR Colour(int32_t n) override;
    void UpdateClientRect() override;

    // The panes are made when the window is created; before, asking for one throws
    // std::bad_optional_access.
    bool HasPanes() const { return panes_.has_value(); }
    StatusStrip& Status() const { return panes_.value().status; }
    InfoStrip& Info() const { return panes_.value().info; }
    ReadingsPanel& Readings() const { return panes_.value().readings; }
    BarGraphPanel& BarGraphs() const { return panes_.value().barGraphs; }
    ModelCaption& Caption() const { return panes_.value().caption; }
    LastEventsPane& LastEvents() const { return panes_.value().lastEvents; }
    int32_t MinimumWidth() const { return minimumWidth_; }
    int32_t MinimumHeight() const { return minimumHeight_; }

    // The first size change of the process centres the window; tests start again with this.
    static void ResetCentring();

  protected:
    // The relay passes the panes' codes to the console.
    [[nodiscard]] bool PassesCodesOn() const override { return true; }
    [[nodiscard]] int32_t ForwardToOwner(int32_t code) override;
    [[nodiscard]] int32_t WithdrawFromOwner(int32_t code) override;

  private:
    // The children made on E_CREATE, all at once; the child list owns them.
    struct Panes {
        ReadingsPanel& readings;
        StatusStrip& status;
        InfoStrip& info;
        BarGraphPanel& barGraphs;
        ModelCaption& caption;
        LastEventsPane& lastEvents;
    };

    std::unique_ptr<MainWindowHost> host_;
    int32_t minimumWidth_ = 0;
    int32_t minimumHeight_ = 0;
    // Puts the smart panes (info, readings, bar graphs) on or off the window.
    void ShowSmartPanes(bool smart);

    std::optional<Panes> panes_;
    bool smartPanes_ = true;
};

}  // namespace kestrel
