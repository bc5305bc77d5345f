#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/attribute_list_box.h"

namespace kestrel {

// Two lists, the available entries and the selected ones, with buttons that move entries
// between them and a test button. The value is the selected entries joined with ",". Entries of
// the value that are not among the choices stay selected (shown, never dropped); only the
// user's moves mark the list changed; when its choices cannot be read it is disabled, so that
// a save never writes a list the user could not see whole.
//
// Control ids: base (selected list), base + 1 (move to selected), base + 2 (move to available),
// base + 3 (test), base + 4 (available list). The dialog passes the events of every id OwnsId
// accepts to OnControlEvent.
class AttributeDualList : public DialogControl {
  public:
    static constexpr int32_t kToSelected = 1;
    static constexpr int32_t kToAvailable = 2;
    static constexpr int32_t kTest = 3;
    static constexpr int32_t kAvailableList = 4;

    AttributeDualList(ResourceDialog* dialog, int32_t baseId, int32_t selectedCode,
                      int32_t choicesCode, uint32_t flags, int32_t testCode);
    ~AttributeDualList() override;

    int32_t OnControlEvent(EVENT* ev) override;
    void Enable() override;
    void Disable() override;
    [[nodiscard]] int32_t Check() override;
    void SetValueText(const std::string& list) override;
    Status GetValue(std::string& out) override;

    virtual void UpdateButtons();
    virtual void MoveSelected(AttributeListBox* from, AttributeListBox* to);
    virtual Status Reload();
    virtual std::vector<AttributeListBox*> Lists() const;
    virtual int32_t OwnsId(int32_t id) const;
    // Reads the choices again and applies the value to them; the choices read's result.
    virtual Status Refill();

    AttributeListBox* Available() const { return available_.get(); }
    AttributeListBox* Selected() const { return selected_.get(); }

  private:
    WINDOW Button(int32_t offset) const;
    void ReportTestFailure(int32_t result) const;

    int32_t choicesCode_;
    int32_t testCode_;
    std::unique_ptr<AttributeListBox> available_;
    std::unique_ptr<AttributeListBox> selected_;
};

}  // namespace kestrel
