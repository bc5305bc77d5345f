#pragma once

// The console's main window: the menu bar, the status and information strips, the readings,
// the bar graphs, the model caption and the last two events, laid out in character cells.

#include <cstdint>
#include <memory>
#include <string>

#include "console/bar_gauge.h"
#include "console/event_panes.h"
#include "console/reading_panes.h"
#include "console/resources/menu_bar.h"
#include "console/strips.h"
#include "ui/event_masks.h"
#include "ui/window_base.h"

namespace kestrel {

// What the main window asks of the console object that made it (it has no owner).
class MainWindowHost {
  public:
    virtual ~MainWindowHost() = default;
    // Registrations, attribute reads and writes.
    virtual Observable& Source() = 0;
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

    [[nodiscard]] int32_t Notify(AttributeUpdate* update) override;
    [[nodiscard]] int32_t Set(int32_t code, const std::string& value) override;
    [[nodiscard]] int32_t Get(int32_t code, std::string& buffer) override;
    int32_t Draw() override;
    void OnCreate() override;
    int32_t LockPaint(int32_t lock) override;
    int32_t EventHandler(WINDOW win, EVENT* ev) override;
    COLOR Colour(int32_t n) override;
    int32_t UpdateClientRect() override;

    StatusStrip* Status() const { return statusStrip_; }
    InfoStrip* Info() const { return infoStrip_; }
    ReadingsPanel* Readings() const { return readingsPanel_; }
    BarGraphPanel* BarGraphs() const { return barGraphPanel_; }
    ModelCaption* Caption() const { return modelCaption_; }
    LastEventsPane* LastEvents() const { return lastEvents_; }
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
    std::unique_ptr<MainWindowHost> host_;
    int32_t minimumWidth_ = 0;
    int32_t minimumHeight_ = 0;
    StatusStrip* statusStrip_ = nullptr;
    InfoStrip* infoStrip_ = nullptr;
    ReadingsPanel* readingsPanel_ = nullptr;
    BarGraphPanel* barGraphPanel_ = nullptr;
    ModelCaption* modelCaption_ = nullptr;
    LastEventsPane* lastEvents_ = nullptr;
};

}  // namespace kestrel
