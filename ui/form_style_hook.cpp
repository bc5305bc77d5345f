/*
 * Sets the dialog style in the next window's creation data through the toolkit's creation hook.
 */
#include "ui/form_style_hook.h"

#include <cstdint>
#include <cstring>

#include "xvt/xvt.h"

namespace kestrel {

void InstallFormStyleHook() {
    xvt_vobj_set_attr(NULL_WIN, ATTR_CREATION_HOOK, reinterpret_cast<long>(&FormStyleHook));
}

void FormStyleHook(void* creationData) {
    if (creationData) {
        uint32_t word = 0;
        // Goes through memcpy because the untyped pointer promises no alignment; the other bits
        // are kept.
        std::memcpy(&word, creationData, sizeof word);
        word |= kCreationDialogStyle;
        std::memcpy(creationData, &word, sizeof word);
    }
    // Clears itself even for null data, so one installation serves one creation.
    xvt_vobj_set_attr(NULL_WIN, ATTR_CREATION_HOOK, 0);
}

void RemoveFormStyleHook() {
    if (xvt_vobj_get_attr(NULL_WIN, ATTR_CREATION_HOOK) == reinterpret_cast<long>(&FormStyleHook)) {
        xvt_vobj_set_attr(NULL_WIN, ATTR_CREATION_HOOK, 0);
    }
}

}  // namespace kestrel
