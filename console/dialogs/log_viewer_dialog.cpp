#include "console/dialogs/log_viewer_dialog.h"

#include <algorithm>

#include "console/dialogs/log_options_dialog.h"
#include "console/dialogs/log_pages.h"
#include "foundation/error_logger.h"
#include "foundation/message.h"
#include "foundation/status.h"
#include "ui/attribute_list_box.h"
#include "ui/fitted_font.h"

namespace kestrel {

namespace {

// The list's borders, its text margins and its scroll bar, in pixels: the row must fit inside.
constexpr int32_t kListFrame = 24;
// Where the list's text starts, from its outer left edge.
constexpr int32_t kListTextInset = 3;
// The smallest font the list is shrunk to when the row does not fit.
constexpr int32_t kSmallestFont = 6;

}  // namespace

LogViewerDialog::LogViewerDialog(Observable* owner, int32_t rid, int32_t pageCode,
                                 int32_t closeCode, int32_t optionsButton, int32_t eraseButton)
    : ResourceDialog(owner, rid),
      pageCode_(pageCode),
      closeCode_(closeCode),
      optionsButton_(optionsButton),
      eraseButton_(eraseButton) {}

LogViewerDialog::~LogViewerDialog() {
    list_.reset();
    listFont_.reset();
}

int32_t LogViewerDialog::EventHandler(WINDOW win, EVENT* ev) {
    (void)ResourceDialog::EventHandler(win, ev);  // always 0
    switch (ev->type) {
        case E_CREATE:
            (void)Build();  // a log not read to its end was reported by Fill
            break;
        case E_CLOSE:
            // The base has destroyed the window already; both requests are harmless then.
            NoteClosed();
            xvt_vobj_destroy(win);
            break;
        case E_DESTROY:
            NoteClosed();
            xvt_vobj_destroy(win);
            break;
        case E_CONTROL: {
            int32_t id = ev->v.ctl.id;
            if (id == kDoneButton) {
                NoteClosed();
                xvt_vobj_destroy(win);
            } else if (id == kCancelButton) {
                xvt_vobj_destroy(win);
            } else if (id == optionsButton_) {
                // The viewer shows the log as it was read; new options do not reload it.
                RunLogOptionsDialog(Owner());
            } else if (id == eraseButton_) {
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
    // The viewer goes either way; a server that missed the notice is only logged.
    if (int32_t result = SetAttribute(closeCode_, "1"); result != status::kOk) {
        ReportError("The close notice " + std::to_string(closeCode_) +
                        " of a log viewer failed (status " + std::to_string(result) + ").",
                    __FILE__, __LINE__);
    }
}

int32_t LogViewerDialog::ReadPage(std::string& out, int32_t first) {
    Message message(message_type::kGet);
    // A Get item in a Get message is always taken.
    (void)message.AddItem(std::make_unique<MessageItem>(message_type::kGet, pageCode_, "0"));
    MessageItem* item = message.FindItem(pageCode_);
    int32_t n = first;
    for (int32_t request = 0; request < log_page::kRequestsPerPage; ++request) {
        std::string sent = std::to_string(n);
        item->SetValue(sent);
        item->SetStatus(0);
        int32_t result = GetGroup(message);
        switch (ClassifyPageAnswer(result, item->Status(), sent, item->ValueText())) {
            case PageAnswer::kEnd:
                return status::kBeyondEnd;
            case PageAnswer::kFailed:
                if (result != status::kOk) {
                    return result;
                }
                return item->Status() != 0 ? item->Status() : status::kReadFailed;
            case PageAnswer::kRecords:
                AppendToPage(out, item->ValueText());
                n += log_page::kRecordsPerRequest;
                break;
        }
    }
    return status::kOk;
}

int32_t LogViewerDialog::LoadPage(int32_t first) {
    std::string page;
    int32_t result = ReadPage(page, first);
    AddLines(PageLines(page), 0, [](std::string_view line) { return std::string(line); });
    return result;
}

void LogViewerDialog::AddLines(const std::vector<std::string>& lines, size_t skip,
                               std::string (*shown)(std::string_view)) {
    if (!list_) {
        return;
    }
    for (size_t i = skip; i < lines.size(); ++i) {
        list_->AppendEntry(shown(lines[i]));
    }
    (void)list_->SelectLast();  // an empty list has nothing to select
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

int32_t LogViewerDialog::Fill() {
    CreateList();
    xvt_scr_set_busy_cursor();
    // The list is shown once, when every line is in: each page's own showing would scroll a
    // list that is not yet drawn.
    WINDOW listWin = list_->ControlWindow();
    xvt_list_suspend(listWin);
    int32_t result = status::kOk;
    for (int32_t first = 0; first < log_page::kMaxRecords; first += log_page::kRecordsPerPage) {
        result = LoadPage(first);
        if (result != status::kOk) {
            break;
        }
    }
    xvt_list_resume(listWin);
    (void)list_->SelectLast();  // an empty log has nothing to select
    if (result == status::kBeyondEnd) {
        return status::kOk;
    }
    std::string text = result == status::kOk
                           ? "The log holds more than " + std::to_string(log_page::kMaxRecords) +
                                 " records; only the first " +
                                 std::to_string(log_page::kMaxRecords) + " are shown."
                           : "The log could not be read to its end (status " +
                                 std::to_string(result) + "); the records read before are shown.";
    ReportError(text, __FILE__, __LINE__);
    xvt_dm_post_error("%s", text.c_str());
    return result == status::kOk ? status::kBeyondEnd : result;
}

int32_t LogViewerDialog::Build() {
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

int32_t LogViewerDialog::BuildColumns(std::span<const std::string_view> pictures) {
    WINDOW dialog = Window();
    WINDOW listWin = xvt_win_get_ctl(dialog, kListId);
    WINDOW firstLabel = xvt_win_get_ctl(dialog, kFirstLabel);
    if (listWin == NULL_WIN || firstLabel == NULL_WIN) {
        return Fill();
    }
    RCT label{};
    xvt_vobj_get_outer_rect(firstLabel, &label);
    FitListFont(listWin, label.bottom - label.top, pictures);
    int32_t result = Fill();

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

int32_t LogViewerDialog::Erase() {
    return 0;
}

int32_t LogViewerDialog::EraseLog(int32_t eraseCode, const std::string& logName) {
    if (ConfirmErase(logName) != 1) {
        return status::kOk;
    }
    int32_t result = SetAttribute(eraseCode, "");
    if (result != status::kOk) {
        std::string text = "The " + logName + " could not be erased (status " +
                           std::to_string(result) + "); it is shown as it was.";
        ReportError(text, __FILE__, __LINE__);
        xvt_dm_post_error("%s", text.c_str());
        return result;
    }
    if (list_) {
        list_->Clear();
    }
    return status::kOk;
}

}  // namespace kestrel
