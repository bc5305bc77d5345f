#pragma once

// The modal viewers of the server's logs (resources 17 and 18): the whole log read page by page
// into a list with fitted columns when the viewer opens, the erase of the log after a question,
// the Log Options dialog, and a close notice to the server when the viewer goes.
//
// The pages are read on a thread of the viewer's own, so that the window answers while a slow
// server sends its log: their lines reach the list in batches on the user-interface thread, the
// title counts them meanwhile, and closing the viewer ends the reading after the request under
// way.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "foundation/status.h"
#include "ui/resource_dialog.h"
#include "ui/window_exchange.h"
#include "xvt/native.h"

namespace kestrel {

class AttributeListBox;
class FittedFont;
class GroupOwner;

class LogViewerDialog : public ResourceDialog {
  public:
    static constexpr int32_t kDoneButton = 1;
    static constexpr int32_t kCancelButton = 2;  // in the template, hidden
    static constexpr int32_t kListId = 4;
    static constexpr int32_t kFirstLabel = 6;

    LogViewerDialog(Observable* owner, int32_t rid, int32_t pageCode, int32_t closeCode,
                    int32_t optionsButton, int32_t eraseButton);
    ~LogViewerDialog() override;

    int32_t EventHandler(WINDOW win, EVENT* ev) override;

    // How the viewer shows a page's lines: how many the log's first page begins with that are
    // left out (its title record), and each line as the list shows it (null: as read).
    struct PageForm {
        size_t firstPageSkip = 0;
        std::string (*shown)(std::string_view) = nullptr;
    };
    virtual PageForm Form() const { return {}; }
    // The text's width in the list's font (the dialog's until the list has one).
    virtual int32_t TextWidth(std::string_view text);
    // Makes the list and loads every page; the result is Fill's.
    virtual Status Build();
    // 1 when the user chose "Erase".
    virtual int32_t ConfirmErase(const std::string& logName);
    // Erases the log after the question: 0, or the failed write's result when it is known at
    // once (the user is told of it). The base has no log to erase.
    virtual Status Erase();

    // Makes the list and starts loading pages from record 0 on, until one ends the log or fails
    // or the list is full: 0 when the reading started. A reading that does not end with the log
    // is told to the user when it ends.
    Status Fill();
    // The reading has not ended yet (or its end has not reached the list).
    bool Filling() const;

    AttributeListBox* List() const { return list_.get(); }
    int32_t PageCode() const { return pageCode_; }
    int32_t CloseCode() const { return closeCode_; }

  protected:
    // The viewers' Build: the list's font fitted to the pictures, the log read, the column
    // labels (from kFirstLabel on, one a picture) put over their columns in that font.
    Status BuildColumns(std::span<const std::string_view> pictures);
    // After the question: the erase command, off the user-interface thread; the list is emptied
    // only when the server took it, and a failure is told when it comes.
    Status EraseLog(int32_t eraseCode, const std::string& logName);

  private:
    // What the reading thread hands the user-interface thread.
    struct Batches {
        std::mutex mutex;
        std::vector<std::string> lines;  // not yet in the list
        int32_t taken = 0;               // lines handed over in all
        bool posted = false;             // a call to take them is on its way
        bool ended = false;
        Status result = Status::kOk;
        native::NativeWnd target = nullptr;  // the dialog's window, where the batches go
    };

    // What the reading thread shares with the viewer: it stays while the thread ends, after
    // the viewer went. The thread reaches the server through the owner, never the viewer.
    struct Reading {
        std::atomic<bool> stop{false};  // the viewer is closing: no further request
        Batches batches;
        GroupOwner* owner = nullptr;
        int32_t pageCode = 0;
        PageForm form;
        LogViewerDialog* viewer = nullptr;  // for the posted batches, run while its window lives
    };
    // A reader told to stop, ended (joined) off the user-interface thread.
    class LeavingThread;

    void CreateList();
    static void ReadLog(const std::shared_ptr<Reading>& reading);
    // Up to six requests of five records from `first` on, appended to `out` (cut at the page's
    // bound): 0 when all six gave records, kBeyondEnd when the log ended, kConnectCancelled when
    // the viewer is closing, else the failure.
    static Status ReadPage(Reading& reading, std::string& out, int32_t first);
    // Reads the page of records from `first` on and hands its lines to the list; the result is
    // ReadPage's.
    static Status LoadPage(Reading& reading, int32_t first);
    // The lines as the list shows them, after the first `skip`, as far as the list has room
    // (log_page::kMaxLines); they reach it with the next batch, which selects the last line.
    // Nothing once the viewer is closing.
    static void AddLines(Reading& reading, const std::vector<std::string>& lines, size_t skip);
    // Hands what waits to the list (user-interface thread); ends the reading once it has ended.
    void TakeBatches();
    // Asks the list's thread to take what waits, unless it has been asked already.
    static void PostBatches(const std::shared_ptr<Reading>& reading,
                            std::unique_lock<std::mutex>& lock);
    void FillEnded(Status result);
    // Ends the reading: no request after the one under way, whose end is not waited for here.
    // User-interface thread.
    void StopFill();
    void ShowProgress(int32_t lines);
    // The close notice goes to the server once, however the viewer closes: off the
    // user-interface thread, once the reading has ended.
    void NoteClosed();
    // The title says the log is being erased, and Erase waits for the answer.
    void ShowErasing(WindowExchange::Phase phase);
    void FitListFont(WINDOW listWin, int32_t labelHeight,
                     std::span<const std::string_view> pictures);

    int32_t pageCode_;
    int32_t closeCode_;
    int32_t optionsButton_;
    int32_t eraseButton_;
    std::unique_ptr<AttributeListBox> list_;
    std::unique_ptr<FittedFont> listFont_;
    bool closeNoted_ = false;
    std::string title_;  // the dialog's own, shown again when the reading ends
    std::shared_ptr<Reading> reading_;
    std::thread reader_;
    std::shared_ptr<LeavingThread> leaving_;
    bool filling_ = false;
    WindowExchange erase_{[this](WindowExchange::Phase phase) { ShowErasing(phase); }};
};

}  // namespace kestrel
