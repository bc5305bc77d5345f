#include "console/dialogs/log_viewer_dialog.h"

#include <malloc.h>

#include <algorithm>
#include <optional>

#include "console/dialogs/log_options_dialog.h"
#include "console/dialogs/log_pages.h"
#include "foundation/error_logger.h"
#include "foundation/message.h"
#include "foundation/status.h"
#include "foundation/status_text.h"
#include "ui/attribute_list_box.h"
#include "ui/fitted_font.h"
#include "ui/group_owner.h"
#include "ui/window_exchange.h"
#include "xvt/native.h"

namespace kestrel {

namespace {

// The list's borders, its text margins and its scroll bar, in pixels: the row must fit inside.
constexpr int32_t kListFrame = 24;
// Where the list's text starts, from its outer left edge.
constexpr int32_t kListTextInset = 3;
// The smallest font the list is shrunk to when the row does not fit.
constexpr int32_t kSmallestFont = 6;

}  // namespace

class LogViewerDialog::LeavingThread {
  public:
    explicit LeavingThread(std::thread thread) : thread_(std::move(thread)) {}
    // A job dropped unrun (the program ending) still ends its thread, by then cut short.
    ~LeavingThread() { Join(); }
    LeavingThread(const LeavingThread&) = delete;
    LeavingThread& operator=(const LeavingThread&) = delete;
    void Join() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }

  private:
    std::thread thread_;
};

LogViewerDialog::LogViewerDialog(Observable* owner, int32_t rid, int32_t pageCode,
                                 int32_t closeCode, int32_t optionsButton, int32_t eraseButton)
    : ResourceDialog(owner, rid),
      pageCode_(pageCode),
      closeCode_(closeCode),
      optionsButton_(optionsButton),
      eraseButton_(eraseButton) {}

LogViewerDialog::~LogViewerDialog() {
    StopFill();
    if (leaving_) {
        WindowExchange::RunAside([leaving = std::move(leaving_)] { leaving->Join(); });
    }
    list_.reset();
    listFont_.reset();
    // A long log's lines go back to the system with the list, not only to the heap.
    (void)malloc_trim(0);
}

int32_t LogViewerDialog::EventHandler(WINDOW win, EVENT* ev) {
    ResourceDialog::EventHandler(win, ev);
    switch (ev->type) {
        case E_CREATE:
            (void)Build();  // a log not read to its end was reported by Fill
            break;
        case E_CLOSE:
            // The base has destroyed the window already; both requests are harmless then.
            StopFill();
            NoteClosed();
            xvt_vobj_destroy(win);
            break;
        case E_DESTROY:
            StopFill();
            NoteClosed();
            xvt_vobj_destroy(win);
            break;
        case E_CONTROL: {
            int32_t id = ev->v.ctl.id;
            if (id == kDoneButton) {
                StopFill();
                NoteClosed();
                xvt_vobj_destroy(win);
            } else if (id == kCancelButton) {
                StopFill();
                xvt_vobj_destroy(win);
            } else if (id == optionsButton_) {
                // The viewer shows the log as it was read; new options do not reload it.
                RunLogOptionsDialog(Owner());
            } else if (id == eraseButton_) {
                // What is erased is not read on.
                StopFill();
                (void)Erase();  // a failed erase was reported by EraseLog
            }
            break;
        }
        default:
            break;
    }
    return 0;
}

void LogViewerDialog::NoteClosed() {
    if (closeNoted_) {
        return;
    }
    closeNoted_ = true;
    Observable* owner = Owner();
    if (owner == nullptr) {
        return;
    }
    // After the reading's last request, as before the viewer went; the viewer goes either way,
    // and a server that missed the notice is only logged.
    WindowExchange::RunAside([owner, code = closeCode_, leaving = std::move(leaving_)] {
        if (leaving) {
            leaving->Join();
        }
        if (int32_t result = owner->Set(code, "1"); result != status::kOk) {
            ReportError("The close notice " + std::to_string(code) + " of a log viewer failed (" +
                            StatusText(result) + ").",
                        __FILE__, __LINE__);
        }
    });
}

Status LogViewerDialog::ReadPage(Reading& reading, std::string& out, int32_t first) {
    Message message(message_type::kGet);
    // A Get item in a Get message is always taken.
    (void)message.AddItem(std::make_unique<MessageItem>(message_type::kGet, reading.pageCode, "0"));
    MessageItem* item = message.FindItem(reading.pageCode);
    int32_t n = first;
    for (int32_t request = 0; request < log_page::kRequestsPerPage; ++request) {
        if (reading.stop.load()) {
            return Status::kConnectCancelled;
        }
        std::string sent = std::to_string(n);
        item->SetValue(sent);
        item->SetStatus(0);
        Status result =
            reading.owner != nullptr ? reading.owner->GetGroup(message) : Status::kNotConnected;
        switch (ClassifyPageAnswer(result, item->StatusWord(), sent, item->ValueText())) {
            case PageAnswer::kEnd:
                return Status::kBeyondEnd;
            case PageAnswer::kFailed:
                if (result != Status::kOk) {
                    return result;
                }
                // The server's refusal of the item, as the page's result.
                return item->StatusWord() != 0 ? ToStatus(item->StatusWord()) : Status::kReadFailed;
            case PageAnswer::kRecords:
                AppendToPage(out, item->ValueText());
                n += log_page::kRecordsPerRequest;
                break;
        }
    }
    return Status::kOk;
}

Status LogViewerDialog::LoadPage(Reading& reading, int32_t first) {
    std::string page;
    Status result = ReadPage(reading, page, first);
    AddLines(reading, PageLines(page), first == 0 ? reading.form.firstPageSkip : 0);
    return result;
}

void LogViewerDialog::AddLines(Reading& reading, const std::vector<std::string>& lines,
                               size_t skip) {
    Batches& batches = reading.batches;
    std::unique_lock lock(batches.mutex);
    if (reading.stop.load()) {
        return;  // what is erased or closed is not shown on
    }
    for (size_t i = skip; i < lines.size() && batches.taken < log_page::kMaxLines; ++i) {
        batches.lines.push_back(reading.form.shown ? reading.form.shown(lines[i]) : lines[i]);
        ++batches.taken;
    }
    lock.unlock();
}

void LogViewerDialog::PostBatches(const std::shared_ptr<Reading>& reading,
                                  std::unique_lock<std::mutex>& lock) {
    Batches& batches = reading->batches;
    if (batches.posted || (batches.lines.empty() && !batches.ended)) {
        return;
    }
    native::NativeWnd target = batches.target;
    batches.posted = target != nullptr;
    lock.unlock();
    // Runs while the dialog's window lives; a viewer that went, or stopped its reading, needs
    // no lines.
    if (target != nullptr && !native::PostCall(target, [reading] {
            if (!reading->stop.load() && reading->viewer != nullptr) {
                reading->viewer->TakeBatches();
            }
        })) {
        lock.lock();
        batches.posted = false;
        lock.unlock();
    }
}

void LogViewerDialog::TakeBatches() {
    std::vector<std::string> lines;
    bool ended = false;
    Status result = Status::kOk;
    int32_t taken = 0;
    {
        Batches& batches = reading_->batches;
        std::lock_guard lock(batches.mutex);
        lines.swap(batches.lines);
        batches.posted = false;
        ended = batches.ended;
        result = batches.result;
        taken = batches.taken;
    }
    if (list_ && !lines.empty()) {
        WINDOW listWin = list_->ControlWindow();
        xvt_list_suspend(listWin);
        for (const std::string& line : lines) {
            list_->AppendEntry(line);
        }
        xvt_list_resume(listWin);
        (void)list_->SelectLast();  // never empty here
    }
    if (!ended) {
        ShowProgress(taken);
    } else if (filling_) {
        FillEnded(result);
    }
}

void LogViewerDialog::ShowProgress(int32_t lines) {
    if (WINDOW win = Window(); win != NULL_WIN && !title_.empty()) {
        std::string text = title_ + " - reading, " + std::to_string(lines) + " records";
        xvt_vobj_set_title(win, text.c_str());
    }
}

int32_t LogViewerDialog::TextWidth(std::string_view text) {
    WINDOW win = Window();
    if (listFont_) {
        win = listFont_->HelperWindow();
        listFont_->ApplyNativeFont(win);
    }
    return win ? xvt_dwin_get_text_width(win, text.data(), static_cast<int32_t>(text.size())) : 0;
}

void LogViewerDialog::CreateList() {
    if (!list_) {
        // Code 0: the list registers for nothing and stays out of the dialog's loads and saves.
        list_ = std::make_unique<AttributeListBox>(this, kListId, 0, binding::kAttribute);
    }
}

Status LogViewerDialog::Fill() {
    CreateList();
    if (filling_) {
        return Status::kOk;
    }
    StopFill();  // a reading that ended, not yet joined
    WINDOW win = Window();
    reading_ = std::make_shared<Reading>();
    reading_->owner = dynamic_cast<GroupOwner*>(Owner());
    reading_->pageCode = pageCode_;
    reading_->form = Form();
    reading_->viewer = this;
    reading_->batches.target = win != NULL_WIN ? native::FromWindow(win) : nullptr;
    if (win != NULL_WIN) {
        char title[256] = {};
        title_ = xvt_vobj_get_title(win, title, sizeof title) ? title : "";
    }
    filling_ = true;
    ShowProgress(0);
    reader_ = std::thread([reading = reading_] { ReadLog(reading); });
    return Status::kOk;
}

void LogViewerDialog::ReadLog(const std::shared_ptr<Reading>& reading) {
    Batches& batches = reading->batches;
    Status result = Status::kOk;
    for (int32_t first = 0;; first += log_page::kRecordsPerPage) {
        result = LoadPage(*reading, first);
        std::unique_lock lock(batches.mutex);
        const bool full = batches.taken >= log_page::kMaxLines;
        PostBatches(reading, lock);
        if (result != Status::kOk || full) {
            break;  // full: the log holds more than the list shows
        }
    }
    std::unique_lock lock(batches.mutex);
    batches.ended = true;
    batches.result = result;
    PostBatches(reading, lock);
}

bool LogViewerDialog::Filling() const {
    return filling_;
}

void LogViewerDialog::StopFill() {
    if (reading_) {
        std::lock_guard lock(reading_->batches.mutex);
        reading_->stop = true;
        reading_->batches.lines.clear();
    }
    if (reader_.joinable()) {
        // Its request under way may wait long on the server: the thread ends elsewhere.
        if (leaving_) {
            WindowExchange::RunAside([leaving = std::move(leaving_)] { leaving->Join(); });
        }
        leaving_ = std::make_shared<LeavingThread>(std::move(reader_));
    }
    if (filling_) {
        // Cut short: what was read stays shown, and nothing is told.
        filling_ = false;
        if (WINDOW win = Window(); win != NULL_WIN && !title_.empty()) {
            xvt_vobj_set_title(win, title_.c_str());
        }
    }
}

void LogViewerDialog::FillEnded(Status result) {
    if (reader_.joinable()) {
        reader_.join();  // it has handed over its end: it is leaving
    }
    filling_ = false;
    if (WINDOW win = Window(); win != NULL_WIN && !title_.empty()) {
        xvt_vobj_set_title(win, title_.c_str());
    }
    if (result == Status::kBeyondEnd || result == Status::kConnectCancelled) {
        return;
    }
    std::string text = result == Status::kOk
                           ? "The log holds more than " + std::to_string(log_page::kMaxLines) +
                                 " records; only the first " + std::to_string(log_page::kMaxLines) +
                                 " are shown."
                           : "The log could not be read to its end (" + StatusText(result) +
                                 "); the records read before are shown.";
    ReportError(text, __FILE__, __LINE__);
    xvt_dm_post_error("%s", text.c_str());
}

Status LogViewerDialog::Build() {
    return Fill();
}

void LogViewerDialog::FitListFont(WINDOW listWin, int32_t labelHeight,
                                  std::span<const std::string_view> pictures) {
    RCT outer{};
    xvt_vobj_get_outer_rect(listWin, &outer);
    int32_t width = outer.right - outer.left;
    int32_t columns = PictureChars(pictures);
    // The font is chosen by its height; a desktop font may come out wider than its cell, so
    // the height goes down until the whole row fits the list.
    for (int32_t height = std::clamp(labelHeight, kSmallestFont, 14); height >= kSmallestFont;
         --height) {
        listFont_ = std::make_unique<FittedFont>(height, width, 1, columns, true, false);
        int32_t row = 0;
        for (std::string_view picture : pictures) {
            row += TextWidth(picture);
        }
        if (row <= width - kListFrame) {
            break;
        }
    }
    listFont_->SetControlFont(listWin);
}

Status LogViewerDialog::BuildColumns(std::span<const std::string_view> pictures) {
    WINDOW dialog = Window();
    WINDOW listWin = xvt_win_get_ctl(dialog, kListId);
    WINDOW firstLabel = xvt_win_get_ctl(dialog, kFirstLabel);
    if (listWin == NULL_WIN || firstLabel == NULL_WIN) {
        return Fill();
    }
    RCT label{};
    xvt_vobj_get_outer_rect(firstLabel, &label);
    FitListFont(listWin, label.bottom - label.top, pictures);
    Status result = Fill();

    RCT list{};
    xvt_vobj_get_outer_rect(listWin, &list);
    std::vector<int32_t> widths;
    for (std::string_view picture : pictures) {
        widths.push_back(TextWidth(picture));
    }
    std::vector<int32_t> starts = ColumnStarts(list.left + kListTextInset, widths);
    for (size_t i = 0; i < starts.size(); ++i) {
        WINDOW labelWin = xvt_win_get_ctl(dialog, kFirstLabel + static_cast<int32_t>(i));
        if (labelWin == NULL_WIN) {
            continue;
        }
        listFont_->SetControlFont(labelWin);
        RCT r{};
        xvt_vobj_get_outer_rect(labelWin, &r);
        // The last label may take the room up to the list's right edge.
        int32_t right = i + 1 < starts.size() ? starts[i] + widths[i] : int32_t{list.right};
        r.left = static_cast<decltype(r.left)>(starts[i]);
        r.right = static_cast<decltype(r.right)>(std::max(right, starts[i] + widths[i]));
        xvt_vobj_move(labelWin, &r);
    }
    return result;
}

int32_t LogViewerDialog::ConfirmErase(const std::string& logName) {
    int32_t answer = xvt_dm_post_ask(
        "Cancel", "Erase", nullptr,
        "This will erase the entire %s.  You will not be able to recover it.", logName.c_str());
    return answer == 1 ? 1 : 0;
}

Status LogViewerDialog::Erase() {
    return Status::kOk;
}

Status LogViewerDialog::EraseLog(int32_t eraseCode, const std::string& logName) {
    if (erase_.Busy() || ConfirmErase(logName) != 1) {
        return Status::kOk;
    }
    // The reading was stopped before the question: the erase goes after its page under way.
    Observable* owner = Owner();
    // Known at once without a worker; else the answer comes later, or never for a viewer
    // closed meanwhile.
    auto answered = std::make_shared<std::optional<Status>>();
    erase_.Start<Status>(
        Window(), WindowExchange::Phase::kSaving,
        [owner, eraseCode, leaving = leaving_] {
            if (leaving) {
                leaving->Join();
            }
            // The erase command answers as an attribute write does, with a number.
            return owner != nullptr ? ToStatus(owner->Set(eraseCode, "")) : Status::kNotConnected;
        },
        [this, logName, answered](Status result) {
            *answered = result;
            if (result != Status::kOk) {
                std::string text = "The " + logName + " could not be erased (" +
                                   StatusText(result) + "); it is shown as it was.";
                ReportError(text, __FILE__, __LINE__);
                xvt_dm_post_error("%s", text.c_str());
            } else if (list_) {
                list_->Clear();
            }
        });
    return answered->value_or(Status::kOk);
}

void LogViewerDialog::ShowErasing(WindowExchange::Phase phase) {
    WINDOW win = Window();
    if (win == NULL_WIN) {
        return;
    }
    const bool erasing = phase != WindowExchange::Phase::kIdle;
    if (!title_.empty()) {
        xvt_vobj_set_title(win, (erasing ? title_ + " - erasing..." : title_).c_str());
    }
    if (erasing) {
        xvt_scr_set_busy_cursor();
    }
    // One erase at a time; Done and the close box still close the viewer at once.
    if (WINDOW button = xvt_win_get_ctl(win, eraseButton_); button != NULL_WIN) {
        xvt_vobj_set_enabled(button, erasing ? FALSE : TRUE);
    }
}

}  // namespace kestrel
