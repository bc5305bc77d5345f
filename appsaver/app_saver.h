#pragma once

// appsaver: asks every application on the desktop to save its documents, within a time budget.
//
// An application is a process with a visible, titled top-level window that is transient for
// none (grouped by its process); its first window found is its main window, and every such
// window of it is a document window. Such a window whose process cannot be found is named in
// the log, and in the result when a Known entry matches it. X11 has no server-side menus, so an
// application's File menu cannot be read: the save command is a key chord from a Known entry whose
// value name the window's title contains ((modifiers << 24) | keysym, 0x04000073 for Ctrl+S). An
// application without one is left alone.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop/desktop.h"

namespace kestrel {

// What the saver does to the desktop; the X11 helper in the program, a fake in tests.
class SaverDesktop {
  public:
    virtual ~SaverDesktop() = default;
    virtual std::vector<platform::DesktopWindowInfo> Windows() = 0;
    // True once `window` has the focus, waiting at most `timeoutMs`.
    [[nodiscard]] virtual bool Activate(platform::DesktopWindow window, int32_t timeoutMs) = 0;
    // Sends the chord to `window`; false (and nothing sent) when it does not have the focus.
    [[nodiscard]] virtual bool SendKeyChord(platform::DesktopWindow window, uint32_t chord) = 0;
    virtual platform::PingAnswer Ping(platform::DesktopWindow window, int32_t timeoutMs) = 0;
    [[nodiscard]] virtual bool Close(platform::DesktopWindow window) = 0;
    virtual void Sleep(int32_t ms) = 0;
    // Notes the windows made from now on; AwaitNewWindows waits (at most `timeoutMs`) until
    // those of `pid` are listed by Windows() or gone. A desktop that lists a window as soon
    // as it is made needs neither.
    virtual void WatchNewWindows() {}
    [[nodiscard]] virtual bool AwaitNewWindows(pid_t /*pid*/, int32_t /*timeoutMs*/) {
        return true;
    }
    // False when process `pid` is known not to handle anything now (stopped, or blocked in
    // the kernel): what it is sent waits unanswered.
    [[nodiscard]] virtual bool ProcessAnswers(pid_t pid) = 0;
};

// The desktop of $DISPLAY through the X11 helper; null without a display.
std::unique_ptr<SaverDesktop> OpenX11SaverDesktop();

// The time budget of the whole run, process-wide. The first call starts it and reads
// AppTimeout (30000 to 300000, else 180000). `remaining` is what is left (0 once spent); the
// answer is 1 when the budget is exceeded: elapsed >= AppTimeout.
[[nodiscard]] int32_t CheckAppTimeout(int32_t* remaining = nullptr);
// For tests: forget the budget, and take the time in ms from `ticks` (null: CLOCK_MONOTONIC).
void ResetAppTimeout(std::function<int64_t()> ticks = nullptr);
// The budget in force (after the first CheckAppTimeout).
int32_t AppTimeout();

// 1 when `text` contains any of `names` (bytes, with case).
int32_t ContainsAny(const std::string& text, const std::vector<std::string>& names);

struct CDocWindow {
    platform::DesktopWindow window = 0;
    std::string title;
};

struct CAppWindow {
    platform::DesktopWindow window = 0;
    pid_t pid = 0;
    std::string title;
    int32_t command = -1;  // a key chord; negative: none
    std::vector<CDocWindow> documents;
};

struct CKnownApp {
    std::string text;
    int32_t command = -1;
};

class CAppSaver {
  public:
    // Log lines go to `log` (default: stderr, "appsaver: ...").
    explicit CAppSaver(SaverDesktop& desktop, std::function<void(const std::string&)> log = {});

    // Part of the settings (see settings.h): 1 only when File and Save were both read.
    [[nodiscard]] int32_t LoadSettings();
    void LoadKnownApps();
    [[nodiscard]] int32_t LoadFileNames();
    [[nodiscard]] int32_t LoadSaveNames();

    void FindApplications();
    // 1 when every document was sent its save and none answered with a save dialog; 0 when the
    // budget ran out or some document was not saved.
    [[nodiscard]] int32_t SaveAllDocuments();
    // Closes the application's open dialogs whose titles contain a Save name; their titles.
    std::vector<std::string> CloseSaveDialogs(const CAppWindow& app);

    int32_t IsFileMenuName(const std::string& text) const { return ContainsAny(text, fileNames_); }
    int32_t IsSaveMenuName(const std::string& text) const { return ContainsAny(text, saveNames_); }
    int32_t FindKnownCommand(const std::string& title) const;

    const std::vector<CAppWindow>& Applications() const { return applications_; }
    const std::vector<CKnownApp>& KnownApps() const { return knownApps_; }
    const std::vector<std::string>& FileNames() const { return fileNames_; }
    const std::vector<std::string>& SaveNames() const { return saveNames_; }
    uint32_t DocSaveTimeout() const { return docSaveTimeout_; }
    uint32_t ChildActivateTimeout() const { return childActivateTimeout_; }
    // The documents that were not saved (their titles), after SaveAllDocuments.
    const std::vector<std::string>& NotSaved() const { return notSaved_; }
    // The documents that got their save from an application that cannot confirm it.
    const std::vector<std::string>& Unconfirmed() const { return unconfirmed_; }

    // For tests that set the lists without a registry.
    void SetNames(std::vector<std::string> fileNames, std::vector<std::string> saveNames) {
        fileNames_ = std::move(fileNames);
        saveNames_ = std::move(saveNames);
    }
    void SetKnownApps(std::vector<CKnownApp> known) { knownApps_ = std::move(known); }
    void SetTimeouts(uint32_t docSave, uint32_t childActivate) {
        docSaveTimeout_ = docSave;
        childActivateTimeout_ = childActivate;
    }

  private:
    void AddApplication(const platform::DesktopWindowInfo& main,
                        const std::vector<platform::DesktopWindowInfo>& all);
    int32_t FindSaveCommand(const platform::DesktopWindowInfo& main,
                            const std::vector<platform::DesktopWindowInfo>& all) const;
    void EnsureDocumentWindow();
    void Log(const std::string& line);

    // kUnconfirmed: sent, but the application cannot say that it handled it.
    enum class DocumentSave { kSent, kUnconfirmed, kNotSaved, kBudgetSpent };
    // Activates the document and sends it its save: kSent when it took it without asking.
    DocumentSave SaveDocument(const CAppWindow& app, const CDocWindow& doc, int32_t& remaining);
    // True (and logged) when the time budget is spent; `remaining` is the time left.
    bool BudgetSpent(const std::string& before, int32_t& remaining);
    // The run's closing lines: what could not be reached, and the result.
    void LogResult(bool allSaved);

    SaverDesktop& desktop_;
    std::function<void(const std::string&)> log_;
    std::vector<CAppWindow> applications_;
    std::vector<CKnownApp> knownApps_;
    std::vector<std::string> fileNames_;
    std::vector<std::string> saveNames_;
    uint32_t docSaveTimeout_ = 2000;
    uint32_t childActivateTimeout_ = 500;
    std::vector<std::string> notSaved_;
    std::vector<std::string> unconfirmed_;
    // Windows with a Known entry whose program cannot be found: not saved, whatever happens.
    std::vector<std::string> unowned_;
};

// Loads the settings, finds the applications and saves their documents: 1 when everything was
// saved, 0 when the budget ran out, the settings were missing or a document was not saved.
[[nodiscard]] int32_t RunAppSaver(SaverDesktop& desktop,
                                  std::function<void(const std::string&)> log = {});

// The program: the run's result is its exit code (1 everything saved, 0 not; -1 for an
// unsupported platform).
[[nodiscard]] int AppSaverMain();

}  // namespace kestrel
