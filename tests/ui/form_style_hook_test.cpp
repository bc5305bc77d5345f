// The form style hook acts on exactly one window creation.

#include "ui/form_style_hook.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "xvt/xvt.h"

namespace kestrel {
namespace {

long InstalledHook() {
    return xvt_vobj_get_attr(NULL_WIN, ATTR_CREATION_HOOK);
}

void OtherHook(void*) {}

TEST(FormStyleHook, SetsTheDialogStyleOnceAndRemovesItself) {
    InstallFormStyleHook();
    ASSERT_EQ(InstalledHook(), reinterpret_cast<long>(&FormStyleHook));
    uint32_t creation[4] = {0x10, 7, 0, 0};
    auto hook = reinterpret_cast<XVT_CREATION_HOOK>(InstalledHook());
    hook(creation);
    EXPECT_EQ(creation[0], 0x10u | kCreationDialogStyle);
    EXPECT_EQ(creation[1], 7u);
    EXPECT_EQ(InstalledHook(), 0);
}

// A creation that failed before the hook ran leaves it to no other window; another hook is
// left alone.
TEST(FormStyleHook, RemoveTakesOnlyThisHook) {
    InstallFormStyleHook();
    RemoveFormStyleHook();
    EXPECT_EQ(InstalledHook(), 0);
    xvt_vobj_set_attr(NULL_WIN, ATTR_CREATION_HOOK, reinterpret_cast<long>(&OtherHook));
    RemoveFormStyleHook();
    EXPECT_EQ(InstalledHook(), reinterpret_cast<long>(&OtherHook));
    xvt_vobj_set_attr(NULL_WIN, ATTR_CREATION_HOOK, 0);
}

}  // namespace
}  // namespace kestrel
