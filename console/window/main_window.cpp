/*
 * Builds the console's top window and its six panes, and links them to the host object that stands
 * in for an owner. Registrations and reads pass outward through ForwardToOwner and Get to the
 * host; updates come back through Notify, which may first change which panes are visible. OnCreate
 * must run before anything uses the panes, so code reachable earlier tests panes_ first. Size
 * changes go through UpdateClientRect, which centres the window, enlarges it or moves its panes,
 * one of these per pass.
 */
#include "console/window/main_window.h"

#include <atomic>

#include "comm/attribute_codes.h"
#include "console/rules/console_codes.h"
#include "console/window/colour_palette.h"
#include "console/window/main_window_layout.h"
#include "foundation/attribute_update.h"

namespace kestrel {

namespace {

// Once for the process: the first size change centres the window.
std::atomic<bool> g_centred{false};

}  // namespace

void MainWindow::ResetCentring() {
    g_centred = false;
}

MainWindow::MainWindow(std::unique_ptr<MainWindowHost> host, const Rect& rect, WINDOW parent,
                       int32_t type, const char* title, int32_t menu, uint32_t flags,
                       EVENT_MASK mask)
    : WindowBase(nullptr, rect, parent, type, title, menu, flags, mask), host_(std::move(host)) {
    // Text and pen share the label colour, background and brush the window colour. They are set
    // before creation because OnCreate clears the window with the background colour.
    DRAW_CTOOLS& tools = MutableTools();
    COLOR label = host_->Colour(palette::kLabel);
    COLOR window = host_->Colour(palette::kWindow);
    tools.pen.color = label;
    tools.fore_color = label;
    tools.back_color = window;
    tools.brush.color = window;
}

// Each code still held was registered with this window as the observer; one left behind could keep
// the source pointing at a destroyed object.
MainWindow::~MainWindow() {
    // Before the host goes; the panes, deleted after this, then only leave this window.
    for (int32_t code : Relaying().HeldCodes()) {
        (void)host_->Source().Unregister(code, this);  // one it no longer has is no failure
    }
}

// The source gets this window, not the pane that asked, as the observer. Withdrawal must name the
// same pair of code and window.
int32_t MainWindow::ForwardToOwner(int32_t code) {
    return host_->Source().Register(code, this);
}

int32_t MainWindow::WithdrawFromOwner(int32_t code) {
    return host_->Source().Unregister(code, this);
}

int32_t MainWindow::Set(int32_t code, const std::string& value) {
    return host_->Source().Set(code, value);
}

// Goes through Read rather than the source's Get, so a host that overrides Read can answer from
// what it already holds. Set has no such step and goes straight to the source.
int32_t MainWindow::Get(int32_t code, std::string& buffer) {
    return host_->Read(code, buffer);
}

// With no host, the window's own background colour answers for every index.
COLOR MainWindow::Colour(int32_t n) {
    return host_ ? host_->Colour(n) : Tools().back_color;
}

// A nonzero lock moves the host's busy state up and zero moves it down, so a caller must match
// each lock with an unlock.
void MainWindow::LockPaint(int32_t lock) {
    WindowBase::LockPaint(lock);
    host_->AdjustBusy(lock != 0);
}

void MainWindow::OnCreate() {
    const int32_t w = CharWidth();
    const int32_t h = LineHeight();
    xvt_dwin_clear(Window(), Tools().back_color);
    // Kept for UpdateClientRect, which compares later sizes with it. A font cell of 8 by 16 pixels
    // gives 96 * 8 = 768 by 25 * 16 = 400.
    MinimumSize minimum = MinimumSizeOf(w, h);
    minimumWidth_ = minimum.width;
    minimumHeight_ = minimum.height;
    MainPaneRects rects = MainPaneRectsOf(w, h);
    WINDOW win = Window();
    // In this order in the child list: they are created, shown and deleted in it.
    const Panes& panes = panes_.emplace(Panes{
        .readings = AddChild<ReadingsPanel>(this, RectFromRct(rects.readingsPanel), win),
        .status = AddChild<StatusStrip>(this, RectFromRct(rects.statusStrip), win),
        .info = AddChild<InfoStrip>(this, RectFromRct(rects.infoStrip), win),
        .barGraphs = AddChild<BarGraphPanel>(this, RectFromRct(rects.barGraphPanel), win),
        .caption = AddChild<ModelCaption>(this, RectFromRct(rects.modelCaption), win),
        .lastEvents = AddChild<LastEventsPane>(this, RectFromRct(rects.lastEvents), win),
    });
    // The fill colours are set before CreateChildren, so the panes have them from their first
    // paint. The two strips and the readings share one colour, the events and the caption another.
    const COLOR statusFill = Colour(palette::kStatusPane);
    const COLOR eventFill = Colour(palette::kEventPane);
    panes.status.SetFillColour(statusFill);
    panes.info.SetFillColour(statusFill);
    panes.readings.SetFillColour(statusFill);
    panes.lastEvents.SetFillColour(eventFill);
    panes.caption.SetFillColour(eventFill);
    CreateChildren();
    (void)HoldCode(kCommState);  // the console's answer changes nothing here
}

int32_t MainWindow::Notify(AttributeUpdate* update) {
    // The kind is read afresh and the panes shown or hidden before the base class handles the
    // update, so the layout is already right when the update is passed on. Without panes only the
    // base class sees it.
    if (panes_ && IsServerRefresh(update->Code(), update->GetValue())) {
        std::string kind;
        int32_t result = GetAttribute(console_code::kSignallingKind, kind);
        ShowSmartPanes(SmartPanesVisible(result, kind));
    }
    return WindowBase::Notify(update);
}

// The choice is remembered as well as applied, because Show needs it later. The status strip,
// caption and last events stay as they are in either layout.
void MainWindow::ShowSmartPanes(bool smart) {
    smartPanes_ = smart;
    for (WindowBase* pane :
         std::initializer_list<WindowBase*>{&panes_->info, &panes_->readings, &panes_->barGraphs}) {
        if (smart) {
            pane->Show();
        } else {
            pane->Hide();
        }
    }
}

void MainWindow::Show() {
    WindowBase::Show();
    // Showing the window shows every child: the layout a refresh chose holds again.
    if (panes_ && !smartPanes_) {
        ShowSmartPanes(false);
    }
}

void MainWindow::Draw() {
    if (!IsCreated()) {
        InvalidateAll();
        return;
    }
    xvt_dwin_clear(Window(), Tools().back_color);
    if (panes_) {
        // The frames are painted on this window around the panes, not by the panes, so they must
        // be redrawn whenever a pane moves. The bar graphs get none.
        for (WindowBase* pane :
             std::initializer_list<WindowBase*>{&panes_->status, &panes_->info, &panes_->readings,
                                                &panes_->lastEvents, &panes_->caption}) {
            DrawFrameAround(pane, false);
        }
    }
    const int32_t w = CharWidth();
    const int32_t h = LineHeight();
    LabelPosition at = LastEventsLabelPosition(ClientRect().bottom, w, h);
    // The label is to be drawn with the window's own tools, not with those used for the frames.
    // The length -1 below means the whole string.
    RestoreTools();
    xvt_dwin_draw_text(Window(), at.x, at.baseline, kLastEventsLabel, -1);
}

void MainWindow::UpdateClientRect() {
    auto attribute = [](int32_t code) {
        return static_cast<int32_t>(xvt_vobj_get_attr(NULL_WIN, code));
    };
    const int32_t frameWidth = attribute(ATTR_DOCFRAME_WIDTH);
    const int32_t frameHeight = attribute(ATTR_DOCFRAME_HEIGHT);
    FrameSize frame = FrameSizeOf(frameWidth, frameHeight, attribute(ATTR_MENU_HEIGHT),
                                  attribute(ATTR_TITLE_HEIGHT));
    // The base class goes first, because ClientRect below must give the new size.
    WindowBase::UpdateClientRect();
    const int32_t w = CharWidth();
    const int32_t h = LineHeight();
    if (!IsCreated() || w == 0 || h == 0) {
        return;  // E_CREATE's first look, before the font is known
    }
    RCT outer{};
    xvt_vobj_get_outer_rect(Window(), &outer);
    const RCT client = ClientRect();
    MinimumSize minimum{minimumWidth_, minimumHeight_};
    // The exchange tests and sets the flag in one step, so just one size change in the process
    // takes this branch. The move makes the sizes read above out of date, hence the return before
    // any pane is placed.
    if (!g_centred.exchange(true)) {
        RCT centred = CentredRect(attribute(ATTR_SCREEN_WIDTH), attribute(ATTR_SCREEN_HEIGHT),
                                  frame, minimum);
        xvt_vobj_move(Window(), &centred);
        return;
    }
    // The client area's top-left in the parent's coordinates: inside the frame, below the
    // title and the menu bar.
    const int32_t left = outer.left + frameWidth;
    // The vertical frame counts the border twice, and only the upper one lies above the client
    // area. With a border of 4, and title and menu bar of 20 each, it is 48, and the client area
    // starts 48 - 4 = 44 below the outer top.
    const int32_t top = outer.top + frame.vertical - frameHeight;
    RCT inParent = MakeRect(top, left, top + (client.bottom - client.top),
                            left + (client.right - client.left));
    // A window below the minimum is moved first and its panes left alone, since they would be laid
    // out for a size about to change.
    if (auto enlarged = EnlargedRect(inParent, outer.right - outer.left, outer.bottom - outer.top,
                                     frame, minimum)) {
        xvt_vobj_move(Window(), &*enlarged);
        return;
    }
    if (panes_) {
        // The current rectangles are needed because a resize keeps some of their edges, such as
        // the left one of each pane.
        Rect bars, events, caption;
        panes_->barGraphs.OuterRect(bars);
        panes_->lastEvents.OuterRect(events);
        panes_->caption.OuterRect(caption);
        ResizedPanes moved = ResizedPanesOf(client.bottom, client.right, w, h, RctFromRect(bars),
                                            RctFromRect(events), RctFromRect(caption));
        panes_->barGraphs.MoveTo(RectFromRct(moved.barGraphPanel));
        panes_->lastEvents.MoveTo(RectFromRct(moved.lastEvents));
        panes_->caption.MoveTo(RectFromRct(moved.modelCaption));
        // The old frames and label would otherwise remain where the panes used to be; the
        // invalidation has Draw paint them at the new places.
        xvt_dwin_clear(Window(), Tools().back_color);
        InvalidateAll();
    }
}

int32_t MainWindow::EventHandler(WINDOW win, EVENT* ev) {
    // The base class handles every event first, and its result is returned whatever the host does
    // afterwards.
    int32_t result = WindowBase::EventHandler(win, ev);
    switch (ev->type) {
        case E_CLOSE:
            host_->EndProgram();
            break;
        case E_COMMAND:
            // Receives menu choices and also the command that LastEventsPane sends on a double
            // click.
            host_->Command(win, ev->v.cmd.tag);
            break;
        case E_USER:
            if (ev->v.user.id == kRefreshMenusRequest) {
                host_->RefreshMenus();
            }
            break;
        default:
            break;
    }
    return result;
}

}  // namespace kestrel
