/*
 * Saves other programs' documents by focusing their windows, typing a save chord into them and
 * judging from pings and dialogs whether it was taken. RunAppSaver sets the order: LoadSettings
 * fills the Known entries and Save names, FindApplications groups a snapshot of the windows by
 * process, and SaveAllDocuments walks the result. Desktop access goes through SaverDesktop, which
 * X11SaverDesktop forwards to the X11 helper. One process-wide Budget behind CheckAppTimeout
 * limits the run, and `remaining` is refreshed along the way to cut the waits around a save.
 */
#include "appsaver/app_saver.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>

#include "appsaver/messages.h"
#include "appsaver/registry.h"
#include "appsaver/settings.h"
#include "platform/process/process.h"

namespace kestrel {

using platform::DesktopWindow;
using platform::DesktopWindowInfo;
using platform::PingAnswer;

namespace {

// What a minimised or background application gets to come to the front.
constexpr int32_t kRaiseWaitMs = 500;
constexpr int32_t kSettleMs = 100;
constexpr int32_t kDialogCloseWaitMs = 1000;

// Shared by the whole process. `ticks` is called with `lock` held, so a replacement clock must not
// call CheckAppTimeout, AppTimeout or ResetAppTimeout: the mutex is not recursive.
struct Budget {
    std::mutex lock;
    bool started = false;
    int64_t start = 0;
    int32_t timeout = kAppTimeoutDefault;
    std::function<int64_t()> ticks;
};

Budget& TheBudget() {
    static Budget budget;
    return budget;
}

int64_t MonotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1'000'000;
}

// A value that ValidateAppTimeout rejects is replaced by the default, not moved to the nearest
// limit.
int32_t ReadAppTimeout() {
    uint32_t value = 0;
    if (ReadDwordSetting(kSavingKey, "AppTimeout", &value) != 0) {
        return kAppTimeoutDefault;
    }
    if (ValidateAppTimeout(BuildConfigKeyPath(kSavingKey), "AppTimeout", value) != 0) {
        return kAppTimeoutDefault;
    }
    return static_cast<int32_t>(value);
}

// A wait from the settings, never past the budget.
int32_t Capped(uint32_t wanted, int32_t remaining) {
    // Compared as int64_t, so a setting above INT32_MAX cannot turn negative: 4294967295 with 1500
    // ms left gives 1500, 2000 with 5000 left gives 2000, and a negative `remaining` gives 0.
    return static_cast<int32_t>(std::min<int64_t>(wanted, std::max<int32_t>(remaining, 0)));
}

// A main or document window: titled, visible, and nobody's dialog.
bool IsApplicationWindow(const DesktopWindowInfo& w) {
    return w.pid > 0 && w.pid != getpid() && w.visible && w.transientFor == 0 && !w.dialog &&
           !w.title.empty();
}

// Such a window whose program is not known: it cannot be grouped with its application.
bool IsUnownedWindow(const DesktopWindowInfo& w) {
    return w.pid <= 0 && w.visible && w.transientFor == 0 && !w.dialog && !w.title.empty();
}

class X11SaverDesktop : public SaverDesktop {
  public:
    explicit X11SaverDesktop(std::unique_ptr<platform::X11Desktop> desktop)
        : desktop_(std::move(desktop)) {}
    std::vector<DesktopWindowInfo> Windows() override { return desktop_->TopLevelWindows(); }
    [[nodiscard]] bool Activate(DesktopWindow window, int32_t timeoutMs) override {
        return desktop_->Activate(window, timeoutMs);
    }
    [[nodiscard]] bool SendKeyChord(DesktopWindow window, uint32_t chord) override {
        // XTest types into whatever has the focus: never into the wrong window.
        return desktop_->HasFocus(window) && desktop_->SendKeyChord(chord);
    }
    PingAnswer Ping(DesktopWindow window, int32_t timeoutMs) override {
        return desktop_->Ping(window, timeoutMs);
    }
    [[nodiscard]] bool Close(DesktopWindow window) override { return desktop_->Close(window); }
    void Sleep(int32_t ms) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::max(ms, 0)));
    }
    void WatchNewWindows() override { desktop_->WatchNewWindows(); }
    [[nodiscard]] bool AwaitNewWindows(pid_t pid, int32_t timeoutMs) override {
        return desktop_->AwaitNewWindows(pid, timeoutMs);
    }
    [[nodiscard]] bool ProcessAnswers(pid_t pid) override {
        return platform::ProcessCanAnswer(pid);
    }

  private:
    std::unique_ptr<platform::X11Desktop> desktop_;
};

}  // namespace

std::unique_ptr<SaverDesktop> OpenX11SaverDesktop() {
    std::unique_ptr<platform::X11Desktop> desktop = platform::X11Desktop::Open();
    if (!desktop) {
        return nullptr;
    }
    return std::make_unique<X11SaverDesktop>(std::move(desktop));
}

// The clock starts before the setting is read, so the time spent reading counts. `started` is set
// before the lock is dropped, so a nested or concurrent call during the read does not start the
// budget again; it works with the default timeout. With a timeout of 180000, 179999 ms elapsed
// gives remaining 1 and answer 0; 180000 ms gives remaining 0 and answer 1.
int32_t CheckAppTimeout(int32_t* remaining) {
    Budget& budget = TheBudget();
    std::unique_lock<std::mutex> guard(budget.lock);
    auto now = [&] { return budget.ticks ? budget.ticks() : MonotonicMs(); };
    if (!budget.started) {
        budget.started = true;
        budget.start = now();
        guard.unlock();  // reading the setting may show a message
        const int32_t timeout = ReadAppTimeout();
        guard.lock();
        budget.timeout = timeout;
    }
    const int64_t elapsed = now() - budget.start;
    const int64_t left = budget.timeout - elapsed;
    if (remaining) {
        *remaining = left > 0 ? static_cast<int32_t>(left) : 0;
    }
    // Spent at equality too: nothing is sent with no time left to wait for it.
    return elapsed >= budget.timeout ? 1 : 0;
}

void ResetAppTimeout(std::function<int64_t()> ticks) {
    Budget& budget = TheBudget();
    std::lock_guard<std::mutex> guard(budget.lock);
    budget.started = false;
    budget.start = 0;
    budget.timeout = kAppTimeoutDefault;
    budget.ticks = std::move(ticks);
}

int32_t AppTimeout() {
    Budget& budget = TheBudget();
    std::lock_guard<std::mutex> guard(budget.lock);
    return budget.timeout;
}

// An empty name is skipped because find reports it in any text, and one blank entry would then
// match every title.
int32_t ContainsAny(const std::string& text, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        if (!name.empty() && text.find(name) != std::string::npos) {
            return 1;
        }
    }
    return 0;
}

CAppSaver::CAppSaver(SaverDesktop& desktop, std::function<void(const std::string&)> log)
    : desktop_(desktop), log_(std::move(log)) {}

void CAppSaver::Log(const std::string& line) {
    if (log_) {
        log_(line);
    } else {
        std::fprintf(stderr, "appsaver: %s\n", line.c_str());
    }
}

// A timeout that cannot be read keeps its earlier value, and missing Known entries are no failure
// either. File comes before Save and a failure stops there, so only one of the two is reported as
// missing.
int32_t CAppSaver::LoadSettings() {
    uint32_t value = 0;
    if (ReadDwordSetting(kSavingKey, "DocSaveTimeout", &value) == 0) {
        docSaveTimeout_ = value;
    }
    if (ReadDwordSetting(kSavingKey, "ChildActivateTimeout", &value) == 0) {
        childActivateTimeout_ = value;
    }
    LoadKnownApps();
    int32_t loaded = LoadFileNames();
    if (loaded) {
        loaded = LoadSaveNames();
    }
    return loaded;
}

// The value 0x04000073 becomes command 67108979. A number with its top bit set turns negative,
// which counts as no command. When the key cannot be opened the list stays empty, and
// FindApplications then adds no application.
void CAppSaver::LoadKnownApps() {
    knownApps_.clear();
    CRegistry registry;
    const std::string path = BuildConfigKeyPath(kKnownKey);
    if (!registry.Connect(platform::kHkeyLocalMachine) || !registry.Open(path.c_str(), kKeyRead)) {
        return;
    }
    for (uint32_t index = 0;; ++index) {
        std::string name;
        uint32_t type = 0, value = 0, size = sizeof value;
        // The buffer holds one 32-bit number. A longer value fails with kErrorMoreData, and a
        // second call without a buffer fetches its name and type so that it can be logged and
        // skipped; any other error ends the loop.
        if (!registry.EnumValue(index, &name, &type, &value, &size)) {
            if (registry.GetLastErrorCode() != platform::kErrorMoreData ||
                !registry.EnumValue(index, &name, &type, nullptr, nullptr)) {
                break;
            }
            size = 0;  // data too long for a number
        }
        if (name.empty()) {
            continue;  // the key's unnamed value: no title text to look for
        }
        if (type != platform::kRegDword || size != sizeof value) {
            Log("Known entry \"" + name + "\" in " + path + " is not a number");
            continue;
        }
        knownApps_.push_back({name, static_cast<int32_t>(value)});
    }
}

int32_t CAppSaver::LoadFileNames() {
    if (ReadMultiStringSetting(kSavingKey, "File", &fileNames_) == 0) {
        return 1;
    }
    Log("the setting File is missing from " + BuildConfigKeyPath(kSavingKey));
    ReportMessage(kMsgSettingMissing, BuildConfigKeyPath(kSavingKey), "File",
                  platform::PromptIcon::kStop);
    return 0;
}

int32_t CAppSaver::LoadSaveNames() {
    if (ReadMultiStringSetting(kSavingKey, "Save", &saveNames_) == 0) {
        return 1;
    }
    Log("the setting Save is missing from " + BuildConfigKeyPath(kSavingKey));
    ReportMessage(kMsgSettingMissing, BuildConfigKeyPath(kSavingKey), "Save",
                  platform::PromptIcon::kStop);
    return 0;
}

// The first matching entry decides, in list order: with "Edit" listed before "Editor", a title
// containing "Editor" gets the command of "Edit".
int32_t CAppSaver::FindKnownCommand(const std::string& title) const {
    for (const CKnownApp& known : knownApps_) {
        if (!known.text.empty() && title.find(known.text) != std::string::npos) {
            return known.command;
        }
    }
    return -1;
}

int32_t CAppSaver::FindSaveCommand(const DesktopWindowInfo& main,
                                   const std::vector<DesktopWindowInfo>& all) const {
    // Another program's menu bar cannot be read on X11 (menus are drawn by the client): only
    // the Known entries, by the titles of the application's windows, main window first.
    int32_t command = FindKnownCommand(main.title);
    for (const DesktopWindowInfo& w : all) {
        if (command >= 0) {
            break;
        }
        if (w.pid == main.pid && IsApplicationWindow(w)) {
            command = FindKnownCommand(w.title);
        }
    }
    return command;
}

// Works on one snapshot, so that grouping and document lists agree. The first qualifying window of
// a process becomes its main window; `seen` turns later ones away, and AddApplication takes them
// in as documents. A process enters `seen` even when it has no command, so it is looked up and
// logged once.
void CAppSaver::FindApplications() {
    applications_.clear();
    unowned_.clear();
    const std::vector<DesktopWindowInfo> all = desktop_.Windows();
    std::set<pid_t> seen;
    for (const DesktopWindowInfo& w : all) {
        if (IsApplicationWindow(w) && seen.insert(w.pid).second) {
            AddApplication(w, all);
        } else if (IsUnownedWindow(w)) {
            if (FindKnownCommand(w.title) < 0) {
                Log("left alone (its program cannot be found, no Known entry): " + w.title);
            } else {
                Log("not saved (its program cannot be found): " + w.title);
                unowned_.push_back(w.title);
            }
        }
    }
}

void CAppSaver::AddApplication(const DesktopWindowInfo& main,
                               const std::vector<DesktopWindowInfo>& all) {
    const int32_t command = FindSaveCommand(main, all);
    if (command < 0) {
        Log("left alone (no Known entry): " + main.title);
        return;
    }
    CAppWindow app;
    app.window = main.id;
    app.pid = main.pid;
    app.title = main.title;
    app.command = command;
    for (const DesktopWindowInfo& w : all) {
        if (w.pid == main.pid && IsApplicationWindow(w)) {
            app.documents.push_back({w.id, w.title});
        }
    }
    applications_.push_back(std::move(app));
    EnsureDocumentWindow();
}

// Needs a non-empty applications_, since back() on an empty vector is undefined; AddApplication
// calls it right after its push_back.
void CAppSaver::EnsureDocumentWindow() {
    CAppWindow& newest = applications_.back();
    if (newest.documents.empty()) {
        newest.documents.push_back({newest.window, newest.title});
    }
}

// Returns the titles of the dialogs for which Close succeeded. A dialog belongs to the application
// when it is transient for one of its windows, even if its own pid is unknown, or when it carries
// the pid and is marked as a dialog or transient. With no Save names nothing is closed.
std::vector<std::string> CAppSaver::CloseSaveDialogs(const CAppWindow& app) {
    std::vector<std::string> closed;
    const std::vector<DesktopWindowInfo> all = desktop_.Windows();
    std::set<DesktopWindow> own;
    // The ids are collected in a pass of their own because a dialog may be listed before the
    // window it is transient for.
    for (const DesktopWindowInfo& w : all) {
        if (w.pid == app.pid) {
            own.insert(w.id);
        }
    }
    for (const DesktopWindowInfo& w : all) {
        const bool owned = (w.transientFor != 0 && own.count(w.transientFor) != 0) ||
                           (w.pid == app.pid && (w.dialog || w.transientFor != 0));
        if (!owned || !w.visible || w.title.empty() || !IsSaveMenuName(w.title)) {
            continue;
        }
        if (desktop_.Close(w.id)) {
            Log("closed the dialog \"" + w.title + "\" of " + app.title);
            closed.push_back(w.title);
            // The client handles events in order: its answer to a ping of the main window
            // comes once the close was handled.
            if (desktop_.Ping(app.window, kDialogCloseWaitMs) == PingAnswer::kNotSupported) {
                desktop_.Sleep(kSettleMs);
            }
        }
    }
    return closed;
}

bool CAppSaver::BudgetSpent(const std::string& before, int32_t& remaining) {
    if (CheckAppTimeout(&remaining) == 0) {
        return false;
    }
    Log("the time budget of " + std::to_string(AppTimeout()) + " ms is spent, before " + before);
    return true;
}

// The budget can end the attempt only before the chord goes out; after that the document is
// followed to a verdict, with the ping and the wait for new windows cut to the time left. A dialog
// outranks a missing confirmation: a client without ping support that opened one counts as not
// saved, not as unconfirmed.
CAppSaver::DocumentSave CAppSaver::SaveDocument(const CAppWindow& app, const CDocWindow& doc,
                                                int32_t& remaining) {
    (void)CheckAppTimeout(&remaining);  // the time left; the budget is checked below
    const bool active = desktop_.Activate(doc.window, Capped(childActivateTimeout_, remaining));
    if (BudgetSpent(doc.title, remaining)) {
        return DocumentSave::kBudgetSpent;
    }
    desktop_.Sleep(std::min(kSettleMs, remaining));
    if (BudgetSpent(doc.title, remaining)) {
        return DocumentSave::kBudgetSpent;
    }
    const int32_t wait = Capped(docSaveTimeout_, remaining);
    const std::string stopped = "not saved (not answering: its process is stopped): " + doc.title;
    // Tested before the chord is sent: a stopped process would leave it queued and might act on it
    // when resumed, after the result was given.
    if (!desktop_.ProcessAnswers(app.pid)) {
        Log(stopped);
        return DocumentSave::kNotSaved;
    }
    // Watching has to begin before the chord, or a dialog opened at once could be missed by
    // AwaitNewWindows.
    desktop_.WatchNewWindows();  // a save dialog it answers with
    if (!active || !desktop_.SendKeyChord(doc.window, static_cast<uint32_t>(app.command))) {
        Log("not saved (could not be activated): " + doc.title);
        return DocumentSave::kNotSaved;
    }
    Log("sent the save to " + doc.title);
    bool confirmed = true;
    // The ping follows the chord, so its pong is taken to mean that the chord was handled. It does
    // not show that a file was written.
    switch (desktop_.Ping(doc.window, wait)) {
        case PingAnswer::kNotSupported:
            desktop_.Sleep(wait);  // no way to know when it was handled
            if (!desktop_.ProcessAnswers(app.pid)) {
                Log(stopped);
                return DocumentSave::kNotSaved;
            }
            confirmed = false;
            break;
        case PingAnswer::kTimedOut:
            // Hung, or still busy with it: nothing says that it saved.
            Log("not saved (no answer within " + std::to_string(wait) + " ms): " + doc.title);
            return DocumentSave::kNotSaved;
        default:
            break;
    }
    // A document without a file answers with a save dialog: it is not saved. A window manager
    // lists the dialog only once it has taken it on, a moment after the pong.
    (void)CheckAppTimeout(&remaining);  // the time left, to cap the wait
    // A false answer is only logged: the dialog search that follows works on whatever Windows()
    // lists by then.
    if (!desktop_.AwaitNewWindows(app.pid, Capped(docSaveTimeout_, remaining))) {
        Log("a window of " + app.title + " did not come up within " +
            std::to_string(Capped(docSaveTimeout_, remaining)) + " ms");
    }
    // Finding a dialog decides the verdict and also closes it, so that it is not mistaken for the
    // answer to the next document's chord.
    std::vector<std::string> dialogs = CloseSaveDialogs(app);
    if (!dialogs.empty()) {
        Log("not saved (it asked \"" + dialogs.front() + "\"): " + doc.title);
        return DocumentSave::kNotSaved;
    }
    if (!confirmed) {
        Log("not confirmed (it does not answer pings): " + doc.title);
        return DocumentSave::kUnconfirmed;
    }
    return DocumentSave::kSent;
}

// Starts from the unowned titles, so one of them alone makes the answer 0. With no applications
// and no unowned titles the loop is skipped and the answer is 1.
int32_t CAppSaver::SaveAllDocuments() {
    notSaved_ = unowned_;
    unconfirmed_.clear();
    int32_t allSaved = unowned_.empty() ? 1 : 0;
    int32_t remaining = 0;
    for (const CAppWindow& app : applications_) {
        // Restores a minimised application, or brings it to the front.
        (void)CheckAppTimeout(&remaining);  // the time left; the budget is checked below
        // Each document's own activation is what decides whether it gets its save.
        (void)desktop_.Activate(app.window, std::min(kRaiseWaitMs, remaining));
        // Dialogs left open from earlier are closed first; otherwise SaveDocument would take one
        // for the answer to its chord and report the document as not saved.
        CloseSaveDialogs(app);
        desktop_.Sleep(std::min(kSettleMs, remaining));
        if (app.command < 0) {
            continue;
        }
        for (const CDocWindow& doc : app.documents) {
            switch (SaveDocument(app, doc, remaining)) {
                case DocumentSave::kBudgetSpent:
                    // Ends the whole run, skipping the later applications and the closing lines of
                    // LogResult; BudgetSpent has already logged where it stopped.
                    return 0;
                case DocumentSave::kNotSaved:
                    notSaved_.push_back(doc.title);
                    allSaved = 0;
                    break;
                case DocumentSave::kUnconfirmed:
                    unconfirmed_.push_back(doc.title);
                    allSaved = 0;  // nothing says it was saved
                    break;
                case DocumentSave::kSent:
                    break;
            }
        }
    }
    LogResult(allSaved != 0);
    return allSaved;
}

void CAppSaver::LogResult(bool allSaved) {
    // Another program's tabs are drawn by that program: only the document each window shows
    // can be reached, and the result cannot answer for the others.
    std::string reached;
    for (const CAppWindow& app : applications_) {
        reached += (reached.empty() ? "" : ", ") + app.title;
    }
    if (!reached.empty()) {
        Log("documents in other tabs of " + reached +
            " cannot be reached: only what each window shows was saved");
    }
    auto list = [](const std::vector<std::string>& titles) {
        std::string joined;
        for (const std::string& title : titles) {
            joined += (joined.empty() ? "" : ", ") + title;
        }
        return joined;
    };
    // With a.txt and b.txt not saved and c.txt unconfirmed this becomes "not saved: a.txt, b.txt;
    // not confirmed: c.txt". It is not empty when allSaved is false, because each path that clears
    // the flag also puts a title in one of the lists.
    std::string result;
    if (!notSaved_.empty()) {
        result = "not saved: " + list(notSaved_);
    }
    if (!unconfirmed_.empty()) {
        result +=
            (result.empty() ? "" : "; ") + std::string("not confirmed: ") + list(unconfirmed_);
    }
    Log(allSaved ? "result: every document shown was saved; other tabs not reached"
                 : "result: " + result + "; other tabs not reached");
}

// The settings must come first: Known entries decide which applications are found, and Save names
// which dialogs are recognised.
int32_t RunAppSaver(SaverDesktop& desktop, std::function<void(const std::string&)> log) {
    CAppSaver saver(desktop, std::move(log));
    if (!saver.LoadSettings()) {
        return 0;
    }
    saver.FindApplications();
    return saver.SaveAllDocuments();
}

// An exception inside the try block becomes 0, the code for not everything saved; left uncaught,
// it would end the process through std::terminate. As an exit code, -1 reaches a POSIX shell as
// 255.
int AppSaverMain() {
    if (IsPlatformUnsupported()) {
        ReportUnsupportedPlatform();
        return -1;
    }
    try {
        (void)CheckAppTimeout();  // the budget starts now: nothing is spent yet
        std::unique_ptr<SaverDesktop> desktop = OpenX11SaverDesktop();
        if (!desktop) {
            std::fprintf(stderr, "appsaver: no X display; nothing was saved\n");
            return 0;
        }
        return RunAppSaver(*desktop);
    } catch (...) {
        std::fprintf(stderr, "appsaver: the run failed; not everything was saved\n");
        return 0;
    }
}

}  // namespace kestrel
