#pragma once

// The modal viewers of the server's logs (resources 17 and 18): the whole log read page by page
// into a list with fitted columns when the viewer opens, the erase of the log after a question,
// the Log Options dialog, and a close notice to the server when the viewer goes.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/resource_dialog.h"

namespace kestrel {

class AttributeListBox;
class FittedFont;

class LogViewerDialog : public ResourceDialog {
  public:
    static constexpr int32_t kDoneButton = 1;
    static constexpr int32_t kCancelButton = 2;  // in the template, hidden
    static constexpr int32_t kListId = 4;
    static constexpr int32_t kFirstLabel = 6;
    static constexpr int32_t kLogOptionsDialog = 10;

    LogViewerDialog(Observable* owner, int32_t rid, int32_t pageCode, int32_t closeCode,
                    int32_t optionsButton, int32_t eraseButton);
    ~LogViewerDialog() override;

    int32_t EventHandler(WINDOW win, EVENT* ev) override;

    // Reads the page of records from `first` on and adds its lines to the list; the result is
    // ReadPage's.
    [[nodiscard]] virtual int32_t LoadPage(int32_t first);
    // The text's width in the list's font (the dialog's until the list has one).
    virtual int32_t TextWidth(std::string_view text);
    // Makes the list and loads every page; the result is Fill's.
    [[nodiscard]] virtual int32_t Build();
    // Up to six requests of five records from `first` on, appended to `out` (cut at the page's
    // bound): 0 when all six gave records, kBeyondEnd when the log ended, else the failure.
    [[nodiscard]] virtual int32_t ReadPage(std::string& out, int32_t first);
    // 1 when the user chose "Erase".
    virtual int32_t ConfirmErase(const std::string& logName);
    // Erases the log after the question: 0, or the failed write's result (the user is told of
    // it). The base has no log to erase.
    [[nodiscard]] virtual int32_t Erase();

    // Makes the list and loads pages from record 0 on until one ends the log or fails: 0 at the
    // log's end, else the failure (which the user is told of).
    [[nodiscard]] int32_t Fill();

    AttributeListBox* List() const { return list_.get(); }
    int32_t PageCode() const { return pageCode_; }
    int32_t CloseCode() const { return closeCode_; }

  protected:
    // The viewers' Build: the list's font fitted to the pictures, the log read, the column
    // labels (from kFirstLabel on, one a picture) put over their columns in that font.
    [[nodiscard]] int32_t BuildColumns(std::span<const std::string_view> pictures);
    // The lines as the list shows them, after the first `skip`; then the last line selected.
    void AddLines(const std::vector<std::string>& lines, size_t skip,
                  std::string (*shown)(std::string_view));
    // After the question: the erase command; the list is emptied only when the server took it.
    [[nodiscard]] int32_t EraseLog(int32_t eraseCode, const std::string& logName);

  private:
    void CreateList();
    // The close notice goes to the server once, however the viewer closes.
    void NoteClosed();
    void FitListFont(WINDOW listWin, int32_t labelHeight,
                     std::span<const std::string_view> pictures);

    int32_t pageCode_;
    int32_t closeCode_;
    int32_t optionsButton_;
    int32_t eraseButton_;
    std::unique_ptr<AttributeListBox> list_;
    std::unique_ptr<FittedFont> listFont_;
    bool closeNoted_ = false;
};

}  // namespace kestrel
