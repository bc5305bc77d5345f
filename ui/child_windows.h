#pragma once

// The walk over a window's children, for the window classes.

#include "foundation/object_list.h"
#include "ui/window_base.h"

namespace kestrel {

// Calls `fn` with each window of `children` (a window's child list), in order; nothing when
// the window has no list.
template <typename Fn>
void ForEachChild(const ObjectList* children, Fn fn) {
    if (!children) {
        return;
    }
    for (WindowBase* child : Elements<WindowBase>(*children)) {
        fn(child);
    }
}

}  // namespace kestrel
