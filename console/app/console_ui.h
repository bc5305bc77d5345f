#pragma once

// The console's user-interface application object: the task window's life, the top of every
// window's owner chain (registrations, attribute and group requests, colours), the hand-over
// of link-thread updates to the user-interface thread, and the server chosen at start-up.
//
//   ConsoleUi console(dataSource, argc, argv, StandardConsoleFactories());
//   console.Run();  // the toolkit loop, until the task window is destroyed

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "comm/client_app.h"
#include "comm/message.h"
#include "console/app/console_factories.h"
#include "console/menus/menu_host.h"
#include "console/rules/attach_thread.h"
#include "console/rules/background_reads.h"
#include "console/rules/held_values.h"
#include "console/rules/start_up.h"
#include "console/rules/update_rules.h"
#include "console/window/colour_palette.h"
#include "foundation/attribute_update.h"
#include "foundation/observable.h"
#include "foundation/relay.h"
#include "ui/group_owner.h"
#include "ui/window_owner.h"
#include "xvt/native.h"
#include "xvt/xvt.h"

namespace kestrel {

class ConsoleDataSource;
class MenuCommand;
class UpsModel;
class WindowBase;

class ConsoleUi : public Observable,
                  public WindowOwner,
                  public GroupOwner,
                  public UserInterface,
                  public MenuHost {
  public:
    // Posted message (E_USER id): refresh the menus. An update notified on another thread is
    // handed to the user-interface thread as a posted call that carries its copy.
    static constexpr long kRefreshMenusRequest = 0x400;
    // The first attach has come back (its result is the attach thread's).
    static constexpr long kAttachFinished = 0x405;
    // The server of the first attach has not answered: the user is told.
    static constexpr long kAttachUnanswered = 0x406;
    // How long the main window stays hidden at most while the first attach runs, so that it
    // shows the server's values in its first paint.
    static constexpr int32_t kFirstPaintGraceMs = 250;

    // Publishes the process-wide console, sets toolkit attribute 10008 and the locale.
    ConsoleUi(ConsoleDataSource& dataSource, int argc, char** argv,
              ConsoleFactories factories = {});
    // The same, owning its data source.
    ConsoleUi(std::unique_ptr<ConsoleDataSource> dataSource, int argc, char** argv,
              ConsoleFactories factories = {});
    ~ConsoleUi() override;

    // The console of the process, null when there is none.
    static ConsoleUi* Instance();

    // Observable: the attribute gateway.
    int32_t Notify(AttributeUpdate* update) override;
    [[nodiscard]] int32_t Register(int32_t code, Observable* observer) override;
    [[nodiscard]] int32_t Unregister(int32_t code, Observable* observer) override;
    [[nodiscard]] int32_t Set(int32_t code, const std::string& value) override;
    // The server name the console last attached with success, as it was asked for (the name a
    // server reports of itself may lead nowhere); empty before the first attach.
    std::string AttachedName() const;
    [[nodiscard]] int32_t Get(int32_t code, std::string& buffer) override;
    [[nodiscard]] int32_t SetAttribute(int32_t code, const std::string& value) {
        return Set(code, value);
    }
    [[nodiscard]] int32_t GetAttribute(int32_t code, std::string& buffer) {
        return Get(code, buffer);
    }

    // The task window's creation step: colours, main window, commands, the server choice.
    virtual void Init();
    // UserInterface: xvt_app_create with the task handler; returns when the loop ends.
    Status Run() override;
    virtual void LoadColours();
    virtual void AdjustBusy(bool up);
    virtual WINDOW TaskWindow() const;
    // Ends the program: the task window is destroyed. The Exit command, the main window's close
    // box and the session's end (SIGTERM) all come here.
    void EndProgram() override;
    virtual void OnTaskSize();
    // GroupOwner: group reads fall back to single reads when the server refuses them (5).
    Status GetGroup(Message& message) override;
    // The reads of the main window's panes and of the menu rules: what the console holds of its
    // server, so that the user-interface thread never waits on a reply. A code not held yet is
    // read in the background and 34 (link busy) answered meanwhile; once the reads are back, the
    // updates handed on since the first such answer are handed on again, so that whatever
    // reacted to them reacts with the values. A source that answers at once is read as
    // GetAttribute reads it.
    [[nodiscard]] int32_t ReadHeld(int32_t code, std::string& buffer) override;
    // The same for a group read: held items get their value and status, the others are read
    // in one group read in the background (34 meanwhile, and as their status).
    Status ReadHeldGroup(Message& message) override;
    const HeldValues& Held() const { return held_; }
    Status SetGroup(Message& message) override;
    virtual void TaskEventHandler(WINDOW win, EVENT* ev);
    // Runs the first command whose menu id is the tag.
    virtual void Command(WINDOW win, int32_t tag);
    // Reads every registered code below 7000 in one group message and hands the values on.
    virtual void ReloadAttributes();
    virtual void MoveMainWindow(const Rect& rect);
    virtual void OuterRect(Rect& out) const;
    COLOR Colour(int32_t n) override;
    // WindowOwner: a paint lock of the main window moves the busy count.
    void LockPaint(int32_t lock) override;

    // 7018, 7017 or 7015 from attributes 141 and 138 (`held`: as ReadHeld reads them).
    int32_t ConnectionKind(bool held = false);
    // xvt_menu_update of the main window, or a posted request from another thread.
    void RefreshMenus();
    // Keeps the model code (null: unknown) and the model capabilities that follow it.
    void SetModelCode(const char* text);
    void BuildMenuCommands();
    // Inserts item 1099 into the main window's menu tree: 0, or 35 without a tree.
    Status InsertApplicationShutdownItem();

    // The main window's toolkit window (attribute 7049), NULL_WIN without one.
    WINDOW MainWindowHandle() const override;
    WindowBase* MainWindow() const { return mainWindow_.get(); }
    // The first attach has not come back yet.
    bool Attaching() const { return attach_.Running(); }
    // Runs the Monitor Server dialog; a first attach still waiting is cut short, as the user
    // chooses the server now.
    void RunServerDialog() override;
    // MenuHost: the dialogs of the factories' table, the Monitor Server dialog, and the help
    // page's opener (xdg-open without one).
    bool HasDialog(int32_t key) const override;
    void RunDialog(int32_t key) override;
    bool HasServerDialog() const override;
    int OpenDocument(const std::string& path, const std::function<void(int)>& failed) override;
    // MenuHost: on the windows' worker, the answer on the main window's thread.
    void Exchange(std::function<int32_t()> work, std::function<void(int32_t)> done) override;
    const std::optional<std::string>& ModelCode() const { return modelCode_; }
    const UpsModel* ModelCapabilities() const { return model_.get(); }
    int32_t StatusWord() const { return statusFilter_.Word(); }
    int32_t BusyCount() const { return busy_; }
    const Palette& Colours() const { return colours_; }
    const std::vector<std::unique_ptr<MenuCommand>>& MenuCommands() const { return commands_; }
    ConsoleDataSource& DataSource() const { return dataSource_; }
    ConsoleFactories& Factories() { return factories_; }
    void SetMainWindowFactory(MainWindowFactory factory) {
        factories_.mainWindow = std::move(factory);
    }

    // The task handler xvt_app_create is given: to the published console's TaskEventHandler.
    static long TaskHandler(WINDOW win, EVENT* ev);
    // Toolkit attribute 703: routes the menu refresh (0x400), the drop-down colour message and
    // the session end.
    static bool NativeMessageHook(native::NativeWnd hwnd, uint32_t msg, uintptr_t wparam,
                                  intptr_t lparam, long* result);

  private:
    // An update on its way through ConsoleUi::Notify's steps, which wait for the reads of the
    // server that some of them make.
    struct Inbound {
        explicit Inbound(const AttributeUpdate& u) : update(u) {}
        AttributeUpdate update;
        std::vector<ConsoleStep> steps;
        bool stepsMade = false;
        size_t next = 0;                        // the step to carry out
        std::optional<HeldValues::Value> read;  // what the step waited for
        std::unique_ptr<Message> reload;        // the reload's answer the step waited for
    };

    [[nodiscard]] int32_t ForwardToSource(int32_t code);
    [[nodiscard]] int32_t WithdrawFromSource(int32_t code);
    bool OnUiThread() const;
    native::NativeWnd PostTarget() const;
    void NotifyObservers(AttributeUpdate* update);
    // The steps of the update from where they stopped: false when one waits for a read.
    [[nodiscard]] bool RunSteps(Inbound& in);
    // An update of the server's, on the user-interface thread: its steps, in turn.
    void Receive(AttributeUpdate* update);
    void DrainInbox();
    // The read a step makes: true with `out` when it is had (at once, from what is held, or
    // from the read the step waited for); false when it is under way.
    [[nodiscard]] bool StepRead(Inbound& in, int32_t code, bool gateway, HeldValues::Value& out);
    // The reload of a step: true when it is done, false when its group read is under way.
    [[nodiscard]] bool StepReload(Inbound& in);
    void ReloadArrived(uint64_t ticket, std::unique_ptr<Message> reply);
    // The reload's message, null when no code is registered.
    std::unique_ptr<Message> ReloadMessage();
    // The reload's answer handed to the observers.
    void FinishReload(Message& message);
    // What an update tells of the values held.
    void FollowHeld(const AttributeUpdate& update);
    // Whether the news of a server (7008) has come since the console started or began its
    // first attach.
    bool AttachedServerKnown() const;
    void BeginHeldRead(int32_t code);
    void BeginHeldGroupRead(std::vector<int32_t> codes);
    void HeldReadArrived(uint64_t generation,
                         std::vector<std::pair<int32_t, HeldValues::Value>> values);
    // Hands the updates that met values not held yet on again, once the reads are back.
    void Replay();
    // A read of a value not held yet: an update handed on now is handed on again once the value
    // comes; a read outside every update (a window made or painted, the menu rules) gets the
    // value handed on as an update of its code, and the menus looked at again.
    void NoteMissed(int32_t code);
    void HandOnMissed(const std::vector<std::pair<int32_t, HeldValues::Value>>& values);
    // Runs `call` on the user-interface thread with the console, if it is still there.
    void PostToUi(std::function<void(ConsoleUi&)> call);
    // No read of the server is made any more, and none still under way is waited for.
    void StopReads();
    // The program ends: the first attach and the requests under way are cut short, so that the
    // windows and threads that go with the program never wait on the server.
    void CutServerWaits();
    // Whether an update, or the console's read of 207 (`readResult`), shows the server of the
    // first attach answering.
    void WatchFirstAnswer(const AttributeUpdate* update, int32_t readResult);
    void AttachUnanswered();
    void ChooseServer(const StartChoice& choice);
    // The first attach runs on a thread of its own: the window answers meanwhile.
    void StartAttach(const std::string& name, bool named);
    void AttachFinished();
    // Cuts a first attach still waiting on its server short and waits for its thread.
    void CancelAttach();
    void ShowMainWindow();

    std::unique_ptr<ConsoleDataSource> ownedSource_;  // before the reference to it
    XVT_CONFIG config_;
    std::vector<char*> argv_;
    ConsoleDataSource& dataSource_;
    ConsoleFactories factories_;
    WINDOW taskWindow_ = NULL_WIN;
    std::unique_ptr<WindowBase> mainWindow_;
    native::NativeWnd mainNative_ = nullptr;
    std::optional<std::string> modelCode_;
    StatusWordFilter statusFilter_;
    int32_t busy_ = 0;
    Palette colours_;
    std::vector<std::unique_ptr<MenuCommand>> commands_;
    // Changed on this thread only, under the lock, and read under it by the windows' reads on
    // the worker.
    mutable std::mutex modelLock_;
    std::unique_ptr<UpsModel> model_;
    // A code's first observer here registers the console at the data source.
    Relay relay_{*this, [this](int32_t code) { return ForwardToSource(code); },
                 [this](int32_t code) { return WithdrawFromSource(code); }};
    std::thread::id constructionThread_;
    bool shutDown_ = false;
    AttachThread attach_;
    bool attachNamed_ = false;
    std::string attachName_;
    // Attaches run on threads of their own: AttachedName's text under its lock.
    mutable std::mutex attachedLock_;
    std::string attachedName_;
    bool mainShown_ = false;
    bool serverDialogOpen_ = false;
    long showTimer_ = 0;
    // What the server of the first attach has shown of itself.
    enum class FirstAnswer { kNone, kAwaiting, kAnswered, kUnanswered, kTold };
    FirstAnswer firstAnswer_ = FirstAnswer::kNone;
    bool attachEnded_ = false;
    bool serverAnnounced_ = false;  // a 7008 has come
    HeldValues held_;
    std::deque<Inbound> inbox_;
    bool draining_ = false;
    bool stepWaiting_ = false;
    int32_t stepCode_ = 0;             // the code whose read the waiting step needs
    uint64_t inboxTicket_ = 1;         // a new one once the reads stop: late answers are dropped
    bool readMissed_ = false;          // a ReadHeld during the current hand-on answered 34
    int32_t handingOn_ = 0;            // hand-ons under way (NotifyObservers)
    std::set<int32_t> missedOutside_;  // codes missed by reads outside every hand-on
    std::vector<AttributeUpdate> replay_;
    bool replaying_ = false;
    // Last: its thread goes before anything it uses.
    BackgroundReads reads_;
};

}  // namespace kestrel
