#pragma once

// What the scheduling windows share: buttons and lists that call back into their window, the
// group frame, the toolkit's message boxes as the conflict rules' dialog, and the way control
// events reach the controls.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "scheduling/conflict_dialog.h"
#include "ui/caption_label.h"
#include "ui/form_window.h"
#include "ui/list_box_control.h"
#include "ui/push_button.h"
#include "ui/window_base.h"

namespace kestrel {

// A scheduling window: its controls' events reach them, Esc closes it, and the object deletes
// itself when its toolkit window goes.
class ScheduleForm : public FormWindow {
  public:
    using FormWindow::FormWindow;
    int32_t EventHandler(WINDOW win, EVENT* ev) override;
    // Whether Esc or the close box may close the window now; the form may ask first.
    virtual bool MayClose() { return true; }
};

// A push button whose press calls its window back; the call may destroy the window.
class ActionButton : public PushButton {
  public:
    ActionButton(const char* title, Observable* owner, const Rect& rect, WINDOW parent,
                 int32_t controlId, std::function<void()> action);
    void OnClick() override;

  private:
    std::function<void()> action_;
};

// A list box or list button that reports selections and double clicks to its window.
class ActionList : public ListBoxControl {
  public:
    ActionList(int32_t listType, Observable* owner, const Rect& rect, WINDOW parent,
               int32_t controlId, uint32_t controlFlags, std::function<void(int32_t)> selected,
               std::function<void(int32_t)> doubleClicked = {});
    void OnSelChanged(int32_t index) override;
    void OnDoubleClick(int32_t index) override;

    // The indices of the selected lines, in order.
    std::vector<int32_t> SelectedLines();
    // Fills the list and selects a line (-1: none), without the selection callback.
    void Fill(const std::vector<std::string>& lines, int32_t select);

  private:
    std::function<void(int32_t)> selected_;
    std::function<void(int32_t)> doubleClicked_;
};

// The message boxes of the toolkit: notes, warnings and questions.
class ToolkitPrompter : public ConflictDialog {
  public:
    void Note(const std::string& text) override;
    void Warn(const std::string& text) override;
    [[nodiscard]] int32_t Ask(const std::string& text,
                              const std::vector<std::string>& buttons) override;
};

// An etched frame on the label's rectangle with its caption on the top edge.
void DrawGroupFrame(const CaptionLabel& label);

// Hands a form's E_CONTROL to its control of that id: a button's press, a list's selection.
// True when a control took it; the form may be gone then.
[[nodiscard]] bool DispatchControlEvent(WindowBase& form, EVENT* ev);

// The width of a text in the window's font.
int32_t TextWidth(WINDOW win, const char* text);

}  // namespace kestrel
