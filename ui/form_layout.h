#pragma once

// A form's keyboard rules and placement arithmetic, apart from the window: the form class
// describes its control tree with FormControl and acts on the answers.

#include <cstdint>
#include <vector>

#include "xvt/xvt.h"

namespace kestrel {

// One control of a form's child tree as the tab order sees it.
struct FormControl {
    const void* object = nullptr;  // the control; identity only
    bool tabStop = false;
    bool visible = true;
    bool enabled = true;
    bool acceptsEnter = false;
    bool pushButton = false;
    bool defaultButton = false;
    std::vector<FormControl> children;
};

// The form's descendants depth-first, pre-order (a child, its descendants, the next child);
// the form itself is not in it.
std::vector<const FormControl*> CollectDescendants(const FormControl& form);
// Tab stop, visible and enabled.
bool IsTabEligible(const FormControl& control);

// The control Tab moves to from `object`: from the form itself the first eligible control;
// from a descendant the next eligible one, wrapping to the first (possibly itself); null for
// null, an object not in the form, or a form without eligible controls.
const void* TabNeighbour(const FormControl& form, const void* object);
// FocusFirst's control.
const void* FirstInTabOrder(const FormControl& form);

// The push button Enter presses: the focused control when it is a push button that accepts
// Enter; otherwise the first enabled, visible default push button in tab order from the first
// eligible control; null when none (or when no control is eligible).
const void* EnterTarget(const FormControl& form, const void* focused);

// What a key that reaches the form does. Only Tab moves the focus: any other key is the
// focused control's.
enum class FormKeyAction { PassOn, MoveFocus, PressDefault, Nothing };
FormKeyAction FormKeyOf(int32_t key);

// FocusedControl's climb: the control of the first window, from the focused one up through
// its parents, that belongs to the form. The climb ends at the screen window (and at the null
// window), so a chain that never reaches the null window still ends.
template <typename Window, typename Find, typename Parent>
auto FocusedControlClimb(Window focused, Window screen, Window none, Find findDescendant,
                         Parent parentOf) -> decltype(findDescendant(focused)) {
    for (Window window = focused; window != none && window != screen; window = parentOf(window)) {
        if (auto control = findDescendant(window)) {
            return control;
        }
    }
    return {};
}

// CentreOver: the form's client size centred on the other window's outer rectangle.
RCT CentreOver(const RCT& formClient, const RCT& otherOuter);
// FitToChildren: the form's top left kept, its size from the children's extent and the
// margin, then shifted left and up by what lies beyond the screen's client area; a form
// larger than the screen stands at the screen's top left.
RCT FitToChildren(const RCT& formOuter, const RCT& childrenExtent, int32_t margin,
                  const RCT& screenClient);

}  // namespace kestrel
