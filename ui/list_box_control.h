#pragma once

#include <cstdint>
#include <string>

#include "ui/native_control.h"

namespace kestrel {

// The rectangle FitWidth gives a list at `outer`'s top and left: the widest text + 28 wide and
// `count` rows + 30 high, the bottom held to the toolkit's 16-bit coordinates.
Rect FittedListRect(const Rect& outer, int32_t widestText, int32_t count, int32_t rowHeight);

// A list box (WC_LBOX) or list button (WC_LISTBUTTON).
class ListBoxControl : public NativeControl {
  public:
    // Texts longer than this are cut by ItemLength and ItemText.
    static constexpr int32_t kItemTextMax = 255;

    ListBoxControl(int32_t listType, Observable* owner, const Rect& rect, WINDOW parent,
                   int32_t controlId, uint32_t controlFlags);

    // A list button is made one row high and then given its full rectangle, which its dropped
    // list takes.
    WINDOW Create() override;
    // A list button: its closed field only.
    void OuterRect(Rect& out) const override;

    virtual int32_t SelIndex();
    // 1 and nothing else for the current selection; otherwise selects and calls OnSelChanged.
    [[nodiscard]] virtual int32_t SetSel(int32_t index);
    virtual void OnSelect(int32_t index);
    virtual void OnDoubleClick(int32_t index);
    virtual void OnSelChanged(int32_t index);
    // The form's E_CONTROL for this list.
    virtual void OnControlEvent(EVENT* ev);

    static int32_t ClosedHeight() { return 30; }
    // Sizes the list to its widest text (a list button: and its drop-down arrow) and its rows;
    // nothing without items.
    void FitWidth();
    int32_t Count();
    int32_t SelectedCount();
    bool IsSelected(int32_t index);
    // The new index, or -1 when refused.
    [[nodiscard]] int32_t Add(const char* text);
    [[nodiscard]] int32_t Clear();
    void Suspend();
    void Resume();
    // The item's text cut to `maxLength`: its length, or -1 when refused.
    [[nodiscard]] int32_t GetItemText(int32_t index, std::string& out, int32_t maxLength);
    [[nodiscard]] int32_t ItemLength(int32_t index);
    [[nodiscard]] int32_t ItemText(int32_t index, std::string& out);
};

}  // namespace kestrel
