/*
 * Answers a form's focus, Enter and placement questions on plain data, without touching a window.
 * Tab and Enter questions flatten the control tree into a list and search it by index, wrapping at
 * the end. The list points into the caller's tree, which must stay alive and unchanged while the
 * list is used; the answers are the object pointers stored in the tree, so they do not depend on
 * it. The placement functions work on rectangles alone.
 */
#include "ui/form_layout.h"

#include <algorithm>

namespace kestrel {

namespace {

void Collect(const FormControl& parent, std::vector<const FormControl*>& out) {
    for (const FormControl& child : parent.children) {
        out.push_back(&child);
        Collect(child, out);
    }
}

// The index of the first eligible control at or after `from`, wrapping; -1 when none is.
std::ptrdiff_t EligibleFrom(const std::vector<const FormControl*>& order, std::size_t from) {
    // Visits each control once: with three controls and a start of 2 the order is 2, 0, 1. An
    // empty list skips the loop, so the modulo never divides by zero.
    for (std::size_t i = 0; i < order.size(); ++i) {
        std::size_t index = (from + i) % order.size();
        if (IsTabEligible(*order[index])) {
            return static_cast<std::ptrdiff_t>(index);
        }
    }
    return -1;
}

}  // namespace

std::vector<const FormControl*> CollectDescendants(const FormControl& form) {
    std::vector<const FormControl*> order;
    Collect(form, order);
    return order;
}

bool IsTabEligible(const FormControl& control) {
    return control.tabStop && control.visible && control.enabled;
}

const void* TabNeighbour(const FormControl& form, const void* object) {
    if (object == nullptr) {
        return nullptr;
    }
    std::vector<const FormControl*> order = CollectDescendants(form);
    if (order.empty()) {
        return nullptr;
    }
    std::size_t from = 0;
    if (object != form.object) {
        auto found = std::find_if(order.begin(), order.end(),
                                  [object](const FormControl* c) { return c->object == object; });
        if (found == order.end()) {
            return nullptr;
        }
        // One past the object, so the object itself is tried last. For the last of four controls
        // this is 4, which the modulo below turns into 0.
        from = static_cast<std::size_t>(found - order.begin()) + 1;
    }
    std::ptrdiff_t next = EligibleFrom(order, from % order.size());
    return next < 0 ? nullptr : order[static_cast<std::size_t>(next)]->object;
}

const void* FirstInTabOrder(const FormControl& form) {
    std::vector<const FormControl*> order = CollectDescendants(form);
    std::ptrdiff_t first = order.empty() ? -1 : EligibleFrom(order, 0);
    return first < 0 ? nullptr : order[static_cast<std::size_t>(first)]->object;
}

const void* EnterTarget(const FormControl& form, const void* focused) {
    std::vector<const FormControl*> order = CollectDescendants(form);
    if (focused != nullptr) {
        for (const FormControl* control : order) {
            if (control->object == focused && control->acceptsEnter && control->pushButton) {
                return focused;
            }
        }
    }
    // The search for a default button starts at the first eligible control and wraps, so it also
    // reaches buttons that precede it. The button need not be a tab stop, but without any eligible
    // control there is no answer.
    std::ptrdiff_t first = order.empty() ? -1 : EligibleFrom(order, 0);
    if (first < 0) {
        return nullptr;
    }
    for (std::size_t i = 0; i < order.size(); ++i) {
        const FormControl* c = order[(static_cast<std::size_t>(first) + i) % order.size()];
        if (c->acceptsEnter && c->enabled && c->visible && c->pushButton && c->defaultButton) {
            return c->object;
        }
    }
    return nullptr;
}

FormKeyAction FormKeyOf(int32_t key) {
    switch (key) {
        case K_TAB:
            return FormKeyAction::MoveFocus;
        case K_ENTER:
            return FormKeyAction::PressDefault;
        case K_BTAB:
            return FormKeyAction::Nothing;
        default:
            return FormKeyAction::PassOn;
    }
}

RCT CentreOver(const RCT& formClient, const RCT& otherOuter) {
    int32_t width = formClient.right - formClient.left;
    int32_t height = formClient.bottom - formClient.top;
    // Centre minus half the size, in whole pixels: an outer span of 0 to 101 and a height of 51
    // give 50 - 25 = 25, so the form runs from 25 to 76.
    int32_t top = (otherOuter.top + otherOuter.bottom) / 2 - height / 2;
    int32_t left = (otherOuter.left + otherOuter.right) / 2 - width / 2;
    return MakeRect(top, left, top + height, left + width);
}

RCT FitToChildren(const RCT& formOuter, const RCT& childrenExtent, int32_t margin,
                  const RCT& screenClient) {
    int32_t top = formOuter.top;
    int32_t left = formOuter.left;
    // The extent's right and bottom edges set the size, not its width and height, so space to the
    // left of and above the children is kept.
    int32_t width = childrenExtent.right + margin;
    int32_t height = childrenExtent.bottom + margin;
    if (left + width > screenClient.right) {
        // With a screen from 0 to 800, a form 300 wide at 600 moves to 500. One 1000 wide would
        // land at -200 and is held at 0, running over the right edge instead.
        left = std::max<int32_t>(screenClient.right - width, screenClient.left);
    }
    if (top + height > screenClient.bottom) {
        top = std::max<int32_t>(screenClient.bottom - height, screenClient.top);
    }
    return MakeRect(top, left, top + height, left + width);
}

}  // namespace kestrel
