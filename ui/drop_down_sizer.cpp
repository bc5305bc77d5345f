#include "ui/drop_down_sizer.h"

#include <algorithm>

#include "ui/attribute_drop_list.h"
#include "ui/bound_text.h"

namespace kestrel {

DropDownSizer::~DropDownSizer() = default;

void DropDownSizer::Add(AttributeDropList* control) {
    controls_.push_back(control);
}

void DropDownSizer::Remove(AttributeDropList* control) {
    controls_.erase(std::remove(controls_.begin(), controls_.end(), control), controls_.end());
}

void DropDownSizer::OnListColour(native::NativeWnd window, native::NativeWnd list) {
    for (AttributeDropList* control : controls_) {
        auto own = reinterpret_cast<native::NativeWnd>(
            xvt_vobj_get_attr(control->ControlWindow(), ATTR_NATIVE_WINDOW));
        if (own && own == window) {
            FitList(control, window, list);
            return;
        }
    }
}

void DropDownSizer::FitList(AttributeDropList* control, native::NativeWnd window,
                            native::NativeWnd list) {
    if (control->FittedList()) {
        return;
    }
    native::TEXTMETRIC tm{};
    native::RECT listRect{};
    native::RECT controlRect{};
    // A window that went while the list opened leaves the list as the toolkit made it.
    if (!native::GetTextMetrics(window, &tm) || !native::GetWindowRect(list, &listRect) ||
        !native::GetWindowRect(window, &controlRect)) {
        return;
    }
    control->SetFittedList(list);
    int32_t screen = static_cast<int32_t>(xvt_vobj_get_attr(NULL_WIN, ATTR_SCREEN_HEIGHT));
    int32_t height = FittedListHeight(control->ItemCount(), tm.tmHeight + tm.tmExternalLeading + 1,
                                      listRect.top, screen);
    // Both windows were there a moment ago; a list closed since has nothing left to fit.
    (void)native::MoveWindow(list, controlRect.left, listRect.top,
                             controlRect.right - controlRect.left, height, true);
}

}  // namespace kestrel
