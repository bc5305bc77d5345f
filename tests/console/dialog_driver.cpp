/*
 * Lets a test act inside a modal dialog while that dialog runs. The fixture's Run hooks the
 * opening of the dialog's resource, so the test's code gets the live window before dialog.Run()
 * returns, and the helpers in controls find each control by id to read it or act on it. Message
 * box texts gather in notes_ from SetUp on, across all dialogs of one test. AttachOnceListed
 * stands apart and needs only a client session.
 */
#include "tests/console/dialog_driver.h"

#include <chrono>
#include <thread>

#include "comm/client_app.h"
#include "console/resources/dialogs.h"
#include "foundation/attribute_codes.h"
#include "foundation/status.h"
#include "tests/support/leave_field.h"
#include "tests/support/test_root.h"
#include "tests/xvt/ui_fixture.h"
#include "ui/resource_dialog.h"
#include "xvt/testing.h"

namespace kestrel::testing {

namespace controls {

WINDOW Ctl(WINDOW dialog, int32_t id) {
    return xvt_win_get_ctl(dialog, id);
}

bool WaitRead(WINDOW dialog, double seconds) {
    // Only the title's ending is looked at, and a window without a title counts as read, since
    // Title gives "" for it.
    return xvt_test::RunUntil([dialog] { return !Title(dialog).ends_with(" - reading..."); },
                              seconds);
}

std::string Title(WINDOW win) {
    char buffer[512] = {0};
    return xvt_vobj_get_title(win, buffer, sizeof buffer) ? buffer : "";
}

std::string Title(WINDOW dialog, int32_t id) {
    return Title(Ctl(dialog, id));
}

bool Active(WINDOW dialog, int32_t id) {
    return xvt_test::IsWidgetActive(Ctl(dialog, id));
}

std::vector<int32_t> Inactive(WINDOW dialog, const std::vector<int32_t>& ids) {
    std::vector<int32_t> out;
    for (int32_t id : ids) {
        if (!Active(dialog, id)) {
            out.push_back(id);
        }
    }
    return out;
}

std::vector<std::string> Entries(WINDOW dialog, int32_t id) {
    return xvt_test::ShownEntries(Ctl(dialog, id));
}

std::vector<int32_t> Selection(WINDOW dialog, int32_t id) {
    return xvt_test::ShownSelection(Ctl(dialog, id));
}

void Click(WINDOW dialog, int32_t id) {
    EXPECT_TRUE(xvt_test::ClickControl(Ctl(dialog, id))) << id;
}

void Choose(WINDOW dialog, int32_t id, int32_t index) {
    EXPECT_TRUE(xvt_test::ChooseEntry(Ctl(dialog, id), index)) << id;
}

void EditEvent(WINDOW dialog, int32_t id, bool focusChange) {
    EVENT ev{};
    ev.type = E_CONTROL;
    ev.v.ctl.id = id;
    ev.v.ctl.ci.type = WC_EDIT;
    ev.v.ctl.ci.win = Ctl(dialog, id);
    ev.v.ctl.ci.v.edit.focus_change = focusChange;
    // With focusChange true, FALSE here makes the event tell of focus lost, not gained.
    ev.v.ctl.ci.v.edit.active = FALSE;
    xvt_win_dispatch_event(dialog, &ev);
}

void Edit(WINDOW dialog, int32_t id, const std::string& text) {
    // The text goes in before the event, so that a handler reading the control finds the new
    // value.
    xvt_vobj_set_title(Ctl(dialog, id), text.c_str());
    EditEvent(dialog, id, false);
}

void Leave(WINDOW dialog, int32_t id) {
    LeaveForAnotherField(dialog, Ctl(dialog, id));
}

void Save(WINDOW win, const std::string& name) {
    xvt_test::Pump();
    const std::string path = TestRoot() + "/" + name;
    EXPECT_TRUE(xvt_test::SavePng(xvt_test::Capture(win), path)) << path;
}

}  // namespace controls

int32_t AttachOnceListed(ClientApp& app, const std::string& server, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(seconds));
    // Tried once before the clock is looked at, so even `seconds` of 0 makes one attempt. After
    // that the deadline is checked before each 50 ms sleep, so the last attempt can fall slightly
    // past it.
    int32_t attached = app.Set(kSelectedServer, server);
    while (attached != status::kOk && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        attached = app.Set(kSelectedServer, server);
    }
    return attached;
}

void ConsoleDialogTest::SetUp() {
    KESTREL_NEED_DISPLAY();
    ASSERT_TRUE(xvt_test::Open());
    RegisterConsoleDialogs();
    // The responder holds `this`, so TearDown must remove it before the fixture goes away.
    xvt_test::SetBoxResponder(
        [this](int32_t, const std::string& text, const std::vector<std::string>&) {
            notes_.push_back(text);
            return 0;
        });
}

void ConsoleDialogTest::TearDown() {
    for (int32_t rid : dialogs_) {
        xvt_test::OnDialogOpen(rid, {});
    }
    xvt_test::SetBoxResponder({});
    // GoogleTest calls TearDown even when SetUp stopped at a failed assertion, so the display may
    // not be open here.
    if (xvt_test::IsOpen()) {
        xvt_test::Close();
    }
}

bool ConsoleDialogTest::Run(ResourceDialog& dialog, const std::function<void(WINDOW)>& work) {
    bool opened = false;
    bool leftOpen = false;
    // The hook refers to locals of this call and must be cleared before Run returns. `work` may
    // close the dialog itself, hence the validity check before destroying it.
    xvt_test::OnDialogOpen(dialog.ResourceId(), [&](WINDOW d) {
        opened = true;
        work(d);
        leftOpen = xvt_vobj_is_valid(d);
        if (leftOpen) {
            xvt_vobj_destroy(d);
        }
    });
    EXPECT_EQ(dialog.Run(), 0);
    EXPECT_TRUE(opened);
    xvt_test::OnDialogOpen(dialog.ResourceId(), {});
    return leftOpen;
}

}  // namespace kestrel::testing
