#pragma once

// The user leaves an edit of a resource dialog for another of its edits, as Tab or a click into
// the other does: the focus goes into the edit first when it is elsewhere, then on to the first
// other edit of the dialog's template. (A button takes the focus without the edit being judged.)

#include "ui/resource_dialog.h"
#include "xvt/resource.h"
#include "xvt/xvt.h"

namespace kestrel::testing {

inline void LeaveForAnotherField(WINDOW dialog, WINDOW field) {
    auto* owner = reinterpret_cast<ResourceDialog*>(xvt_vobj_get_data(dialog));
    const xvt_res::DialogTemplate* made =
        owner ? xvt_res::FindDialog(owner->ResourceId()) : nullptr;
    WINDOW other = NULL_WIN;
    for (const xvt_res::DialogItem& item :
         made ? made->items : std::span<const xvt_res::DialogItem>()) {
        WINDOW candidate = item.kind == WC_EDIT ? xvt_win_get_ctl(dialog, item.id) : NULL_WIN;
        if (candidate != NULL_WIN && candidate != field) {
            other = candidate;
            break;
        }
    }
    if (xvt_scr_get_focus_vobj() != field) {
        xvt_scr_set_focus_vobj(field);
    }
    xvt_scr_set_focus_vobj(other);
}

}  // namespace kestrel::testing
