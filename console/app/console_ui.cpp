#include "console/app/console_ui.h"

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cstring>
#include <span>

#include "comm/attribute_codes.h"
#include "comm/client_app.h"
#include "comm/message.h"
#include "comm/ups_model.h"
#include "console/app/console_data_source.h"
#include "console/app/plain_main_window.h"
#include "console/menus/application_shutdown_item.h"
#include "console/menus/help_opener.h"
#include "console/menus/menu_command.h"
#include "console/resources/dialogs.h"
#include "console/resources/menu_bar.h"
#include "console/rules/attribute_gateway.h"
#include "console/rules/console_codes.h"
#include "console/rules/start_up.h"
#include "foundation/attribute_update.h"
#include "foundation/config_manager.h"
#include "foundation/status.h"
#include "foundation/thread_role.h"
#include "ui/window_exchange.h"

namespace kestrel {

namespace {

constexpr long kListOpening = 308;  // the drop-down sizer's E_USER (resource dialogs)

std::atomic<ConsoleUi*> g_console{nullptr};

long DispatchUser(WINDOW win, long id, void* ptr) {
    EVENT ev{};
    ev.type = E_USER;
    ev.v.user.id = id;
    ev.v.user.ptr = ptr;
    return xvt_win_dispatch_event(win, &ev);
}

}  // namespace

ConsoleUi::ConsoleUi(ConsoleDataSource& dataSource, int argc, char** argv,
                     ConsoleFactories factories)
    : config_{kMainMenuBar, kAboutDialog, "kestrel", "Kestrel plus", "Kestrel plus"},
      argv_(argv, argv + std::max(argc, 0)),
      dataSource_(dataSource),
      factories_(std::move(factories)),
      constructionThread_(std::this_thread::get_id()) {
    colours_.fill(palette::kUnloaded);
    g_console.store(this);
    xvt_vobj_set_attr(NULL_WIN, ATTR_APP_FLAG_10008, 1);
    std::setlocale(LC_ALL, "");
    // Numbers go to the server and the configuration file: they keep the C form.
    std::setlocale(LC_NUMERIC, "C");
    if (dataSource_.RepliesLater()) {
        // The windows' own reads and writes go to the worker the held reads use.
        WindowExchange::SetRunner(
            [this](std::function<void()> job) { reads_.Run(std::move(job)); });
    }
}

ConsoleUi::ConsoleUi(std::unique_ptr<ConsoleDataSource> dataSource, int argc, char** argv,
                     ConsoleFactories factories)
    : ConsoleUi(*dataSource, argc, argv, std::move(factories)) {
    ownedSource_ = std::move(dataSource);
}

ConsoleUi::~ConsoleUi() {
    MarkUserInterfaceThread(false);
    CancelAttach();
    if (dataSource_.RepliesLater()) {
        WindowExchange::SetRunner({});
    }
    StopReads();
    // The windows and commands withdraw their registrations from this object first.
    mainWindow_.reset();
    commands_.clear();
    for (int32_t code : relay_.HeldCodes()) {
        (void)WithdrawFromSource(code);  // one the source no longer has is no failure
    }
    ConsoleUi* self = this;
    g_console.compare_exchange_strong(self, nullptr);
}

ConsoleUi* ConsoleUi::Instance() {
    return g_console.load();
}

// --- registrations and the update entry ------------------------------------------------------

int32_t ConsoleUi::Register(int32_t code, Observable* observer) {
    return relay_.Register(code, observer).local;
}

int32_t ConsoleUi::Unregister(int32_t code, Observable* observer) {
    return relay_.Unregister(code, observer).local;
}

int32_t ConsoleUi::ForwardToSource(int32_t code) {
    // The event-action dialogs' user lists live here only.
    return RegistersAtDataSource(code) ? dataSource_.Register(code, this) : status::kOk;
}

int32_t ConsoleUi::WithdrawFromSource(int32_t code) {
    return RegistersAtDataSource(code) ? dataSource_.Unregister(code, this) : status::kOk;
}

bool ConsoleUi::OnUiThread() const {
    if (mainNative_ && native::WindowThreadId(mainNative_) != 0) {
        return native::WindowThreadId(mainNative_) == native::CurrentThreadId();
    }
    return std::this_thread::get_id() == constructionThread_;
}

native::NativeWnd ConsoleUi::PostTarget() const {
    if (mainNative_) {
        return mainNative_;
    }
    return taskWindow_ ? native::FromWindow(taskWindow_) : nullptr;
}

void ConsoleUi::SetModelCode(const char* text) {
    bool changed = !modelCode_ || text == nullptr || *modelCode_ != text;
    if (changed) {
        std::lock_guard hold(modelLock_);
        modelCode_.reset();
    }
    if (text != nullptr && changed) {
        // The windows' reads on the worker look at the code and the model too.
        {
            std::lock_guard hold(modelLock_);
            modelCode_ = text;
        }
        RefreshMenus();
        std::lock_guard hold(modelLock_);
        if (model_) {
            model_->SetCode(text);
        } else {
            model_ = std::make_unique<UpsModel>(text);
        }
    }
}

COLOR ConsoleUi::Colour(int32_t n) {
    return n >= 0 && n < palette::kCount ? colours_[static_cast<size_t>(n)] : COLOR_BLACK;
}

void ConsoleUi::LockPaint(int32_t lock) {
    AdjustBusy(lock != 0);
}

void ConsoleUi::AdjustBusy(bool up) {
    busy_ = up ? busy_ + 1 : std::max(busy_ - 1, 0);
}

void ConsoleUi::LoadColours() {
    colours_ = kestrel::LoadColours(
        [this](int32_t id, std::string& text) { return dataSource_.ReadConfig(id, text); });
}

// --- windows and menus ---------------------------------------------------------------------

WINDOW ConsoleUi::TaskWindow() const {
    return taskWindow_;
}

void ConsoleUi::EndProgram() {
    if (taskWindow_ != NULL_WIN) {
        CutServerWaits();
        xvt_vobj_destroy(taskWindow_);
    }
}

void ConsoleUi::CutServerWaits() {
    CancelAttach();
    dataSource_.CutRequests();
}

WINDOW ConsoleUi::MainWindowHandle() const {
    return mainWindow_ ? mainWindow_->Window() : NULL_WIN;
}

void ConsoleUi::OnTaskSize() {}

void ConsoleUi::MoveMainWindow(const Rect& rect) {
    if (mainWindow_) {
        mainWindow_->MoveTo(rect);
    }
}

void ConsoleUi::OuterRect(Rect& out) const {
    RCT outer{};
    if (taskWindow_) {
        xvt_vobj_get_outer_rect(taskWindow_, &outer);
    }
    out = RectFromRct(outer);
}

void ConsoleUi::RefreshMenus() {
    WINDOW main = MainWindowHandle();
    if (main == NULL_WIN) {
        return;
    }
    if (OnUiThread()) {
        xvt_menu_update(main);
    } else if (mainNative_) {
        // Refused only when the window is going, and its menus with it.
        (void)native::PostMessage(mainNative_, kRefreshMenusRequest, 0, 0);
    }
}

void ConsoleUi::Command(WINDOW /*win*/, int32_t tag) {
    for (const auto& command : commands_) {
        if (command->GetMenuId() == tag) {
            (void)command->Execute();  // a failed command has told the user itself
            break;
        }
    }
}

Status ConsoleUi::InsertApplicationShutdownItem() {
    WINDOW main = MainWindowHandle();
    MENU_ITEM* tree = main ? xvt_menu_get_tree(main) : nullptr;
    if (tree == nullptr) {
        return Status::kNoMenuTree;
    }
    Status result = kestrel::InsertApplicationShutdownItem(tree);
    if (result == Status::kOk) {
        xvt_menu_set_tree(main, tree);
    }
    xvt_res_free_menu_tree(tree);
    return result;
}

void ConsoleUi::BuildMenuCommands() {
    if (factories_.menuCommands) {
        for (auto& command : factories_.menuCommands(*this)) {
            commands_.push_back(std::move(command));
        }
    }
    if (InsertApplicationShutdownItem() == Status::kOk && factories_.applicationShutdownCommand) {
        if (auto command = factories_.applicationShutdownCommand(*this)) {
            commands_.push_back(std::move(command));
        }
    }
}

void ConsoleUi::RunServerDialog() {
    CancelAttach();
    // A failed first attach whose result comes while the dialog is open opens no second one.
    if (factories_.monitorServerDialog && !serverDialogOpen_) {
        serverDialogOpen_ = true;
        factories_.monitorServerDialog(*this);
        serverDialogOpen_ = false;
    }
}

bool ConsoleUi::HasDialog(int32_t key) const {
    auto found = factories_.dialogs.find(key);
    return found != factories_.dialogs.end() && found->second;
}

void ConsoleUi::RunDialog(int32_t key) {
    auto found = factories_.dialogs.find(key);
    if (found != factories_.dialogs.end() && found->second) {
        found->second(*this);
    }
}

bool ConsoleUi::HasServerDialog() const {
    return static_cast<bool>(factories_.monitorServerDialog);
}

void ConsoleUi::Exchange(std::function<int32_t()> work, std::function<void(int32_t)> done) {
    if (!WindowExchange::HasRunner()) {
        done(work());
        return;
    }
    native::NativeWnd main = native::FromWindow(MainWindowHandle());
    WindowExchange::RunAside([work = std::move(work), done = std::move(done), main]() mutable {
        const int32_t result = work();
        // Refused once the main window went: then the program is ending, and nobody is told.
        (void)native::PostCall(main, [done = std::move(done), result] { done(result); });
    });
}

int ConsoleUi::OpenDocument(const std::string& path, const std::function<void(int)>& failed) {
    return factories_.openDocument ? factories_.openDocument(path, failed)
                                   : OpenWithDesktop(path, failed);
}

void ConsoleUi::ChooseServer(const StartChoice& choice) {
    switch (choice.action) {
        case StartAction::kAttachNamed:
            StartAttach(choice.name, true);
            break;
        case StartAction::kAttachLocal: {
            std::string name;
            if (dataSource_.ComputerName(name) == Status::kOk) {
                StartAttach(name, false);  // unattached when it fails: no dialog
            }
            break;
        }
        case StartAction::kRunServerDialog:
            RunServerDialog();
            break;
    }
}

void ConsoleUi::StartAttach(const std::string& name, bool named) {
    attachNamed_ = named;
    attachName_ = name;
    firstAnswer_ = FirstAnswer::kAwaiting;
    attachEnded_ = false;
    serverAnnounced_ = false;
    WINDOW task = taskWindow_;
    // The updates of the attach reach the windows through the hand-over, before its end does.
    // The attach is the data source's write of 7037, which answers with a number.
    attach_.Start([this, name] { return ToStatus(dataSource_.Set(kSelectedServer, name)); },
                  [task] {
                      // Refused only when the task window went: the program is ending.
                      (void)xvt_win_post_user(task, kAttachFinished, nullptr);
                  });
}

void ConsoleUi::CancelAttach() {
    // A cut attach is no failure to tell: the program ends or the user chooses anew.
    (void)attach_.Cancel([this] { dataSource_.CancelAttach(); });
}

void ConsoleUi::AttachFinished() {
    const Status result = attach_.Join();
    if (result == Status::kOk) {
        std::lock_guard<std::mutex> lock(attachedLock_);
        attachedName_ = attachName_;
    }
    attachEnded_ = true;
    ShowMainWindow();
    if (result != Status::kOk) {
        firstAnswer_ = FirstAnswer::kNone;
    } else if (firstAnswer_ == FirstAnswer::kUnanswered) {
        AttachUnanswered();
        return;
    }
    // Cancelled: the program ends, or the user is choosing another server.
    if (attachNamed_ && result != Status::kOk && result != Status::kConnectCancelled) {
        xvt_dm_post_note("%s", ServerNotFoundNote(attachName_).c_str());
        RunServerDialog();
    }
}

void ConsoleUi::WatchFirstAnswer(const AttributeUpdate* update, int32_t readResult) {
    if (firstAnswer_ != FirstAnswer::kAwaiting) {
        return;
    }
    bool answered = readResult == status::kOk;
    if (update != nullptr) {
        if (!HeldCode(update->Code())) {
            return;  // the client's own news: nothing from the server
        }
        // A lost server is what a server that never answers comes to; any other value is the
        // server's own.
        answered = update->Code() != kCommState || update->GetValue() == nullptr ||
                   std::string_view(update->GetValue()) != kCommLostText;
    }
    if (answered) {
        firstAnswer_ = FirstAnswer::kAnswered;
        return;
    }
    firstAnswer_ = FirstAnswer::kUnanswered;
    if (attachEnded_ && taskWindow_ != NULL_WIN) {
        // Told from the loop, not from inside the update's steps.
        (void)xvt_win_post_user(taskWindow_, kAttachUnanswered, nullptr);  // refused: ending
    }
}

void ConsoleUi::AttachUnanswered() {
    if (firstAnswer_ != FirstAnswer::kUnanswered) {
        return;
    }
    firstAnswer_ = FirstAnswer::kTold;
    xvt_dm_post_note("%s", ServerUnansweredNote(attachName_, attachNamed_).c_str());
    if (attachNamed_) {
        RunServerDialog();
    }
}

void ConsoleUi::ShowMainWindow() {
    if (showTimer_ != 0) {
        xvt_timer_destroy(showTimer_);
        showTimer_ = 0;
    }
    if (mainWindow_ && !mainShown_) {
        mainShown_ = true;
        mainWindow_->Show();
    }
}

void ConsoleUi::Init() {
    LoadColours();
    xvt_scr_set_busy_cursor();
    RegisterMainMenuBar();
    RegisterConsoleDialogs();
    std::vector<const char*> args(argv_.begin(), argv_.end());
    const StartChoice choice =
        ChooseStartServer(std::span<const char* const>(args), [this](std::string& text) {
            return dataSource_.ReadConfig(console_setting::kAutoConnect, text);
        });
    // While the first attach runs the window waits hidden, for a short while at most, so that
    // its first paint shows the server's values.
    const bool attaching = choice.action != StartAction::kRunServerDialog;
    MainWindowParams params;
    params.parent = xvt_win_get_screen();
    if (attaching) {
        params.flags |= WSF_INVISIBLE;
    }
    mainWindow_ = factories_.mainWindow ? factories_.mainWindow(*this, params)
                                        : std::make_unique<PlainMainWindow>(*this, params);
    if (mainWindow_) {
        if (WINDOW win = mainWindow_->Create(); win != NULL_WIN) {
            mainNative_ =
                reinterpret_cast<native::NativeWnd>(xvt_vobj_get_attr(win, ATTR_NATIVE_WINDOW));
            if (attaching) {
                showTimer_ = xvt_timer_create(taskWindow_, kFirstPaintGraceMs);
            }
            if (!attaching || showTimer_ == 0) {
                ShowMainWindow();
            }
        }
    }
    RefreshMenus();
    // The console follows the server and its status word itself, whoever else does. Held
    // already or refused by an unattached source, the codes still come once a server is.
    (void)relay_.Hold(kServerChanged);
    (void)relay_.Hold(kStatusWord);  // as 7008
    BuildMenuCommands();
    // KESTREL.INI there but not readable: the window shows the built-in settings, and says so.
    if (ConfigManager* config = ConfigManager::Instance()) {
        if (const std::string unread = config->File().ReadFailure(); !unread.empty()) {
            xvt_dm_post_note("%s", ConfigUnreadText(unread).c_str());
        }
    }
    ChooseServer(choice);
    xvt_vobj_set_attr(NULL_WIN, ATTR_NATIVE_MESSAGE_HOOK,
                      reinterpret_cast<long>(&ConsoleUi::NativeMessageHook));
    RefreshMenus();
}

Status ConsoleUi::Run() {
    xvt_app_create(1, argv_.data(), 0, &ConsoleUi::TaskHandler, &config_);
    return Status::kOk;
}

void ConsoleUi::TaskEventHandler(WINDOW win, EVENT* ev) {
    switch (ev->type) {
        case E_CREATE:
            MarkUserInterfaceThread(true);
            xvt_vobj_set_attr(NULL_WIN, ATTR_NATIVE_MESSAGE_HOOK,
                              reinterpret_cast<long>(&ConsoleUi::NativeMessageHook));
            taskWindow_ = win;
            Init();
            break;
        case E_DESTROY:
            // The help browser is never found, so there is nothing to close here. A first
            // attach still waiting on its server is cut short: the program ends now, and reads
            // no more of the server. The windows are gone: what ends the link may wait here.
            MarkUserInterfaceThread(false);
            CutServerWaits();
            StopReads();
            if (!shutDown_) {
                shutDown_ = true;
                dataSource_.Shutdown();
            }
            break;
        case E_CLOSE:
            EndProgram();
            break;
        case E_COMMAND:
            Command(win, ev->v.cmd.tag);
            break;
        case E_QUIT:
            if (ev->v.query) {
                xvt_app_allow_quit();
            } else {
                CutServerWaits();
                xvtv_app_destroy();
            }
            break;
        case E_TIMER:
            if (ev->v.timer.id == showTimer_) {
                ShowMainWindow();  // the attach is taking long: the window shows meanwhile
            }
            break;
        case E_USER:
            if (ev->v.user.id == kRefreshMenusRequest) {
                RefreshMenus();
            } else if (ev->v.user.id == kAttachFinished) {
                AttachFinished();
            } else if (ev->v.user.id == kAttachUnanswered) {
                AttachUnanswered();
            }
            break;
        case E_SIZE:
            OnTaskSize();
            break;
        default:
            break;
    }
}

long ConsoleUi::TaskHandler(WINDOW win, EVENT* ev) {
    if (ConsoleUi* console = Instance()) {
        console->TaskEventHandler(win, ev);
    }
    return 0;
}

bool ConsoleUi::NativeMessageHook(native::NativeWnd hwnd, uint32_t msg, uintptr_t /*wparam*/,
                                  intptr_t lparam, long* result) {
    switch (msg) {
        case native::WM_CTLCOLORLISTBOX: {
            WINDOW active = xvt_scr_get_focus_topwin();
            if (lparam != 0 && active != NULL_WIN && native::FromWindow(active) != hwnd) {
                native::NativeWnd windows[2] = {hwnd, reinterpret_cast<native::NativeWnd>(lparam)};
                (void)DispatchUser(active, kListOpening, windows);  // the list sizes itself
            }
            if (result) {
                *result = 0;
            }
            return true;
        }
        case native::WM_ENDSESSION: {
            WINDOW task = xvt_win_get_task();
            if (task != NULL_WIN) {
                EVENT ev{};
                ev.type = E_CLOSE;
                long closed = xvt_win_dispatch_event(task, &ev);
                if (result) {
                    *result = closed;
                }
            }
            return true;
        }
        case kRefreshMenusRequest: {
            WINDOW win = native::ToWindow(hwnd);
            if (win != NULL_WIN && xvt_vobj_is_valid(win)) {
                long handled =
                    DispatchUser(win, static_cast<long>(msg), reinterpret_cast<void*>(lparam));
                if (result) {
                    *result = handled;
                }
            }
            return false;
        }
        default:
            return true;
    }
}

}  // namespace kestrel
