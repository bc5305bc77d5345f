// What the dialogs' fields let through to the server, through the whole console against upssim:
// a text that is no number, an emptied one and one out of range are refused on OK, naming the
// field, and nothing of it reaches the wire.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "console/resources/menu_bar.h"
#include "tests/console/console_on_server.h"
#include "tests/console/dialog_driver.h"
#include "tests/support/watchdog.h"
#include "xvt/testing.h"

namespace kestrel {
namespace {

using Texts = std::vector<std::string>;
using namespace testing::controls;

// Field `n` (from 0) of a wire text: length, version, community, type, id, status, group, ...
std::string Field(const std::string& text, int32_t n) {
    size_t at = 0;
    for (int32_t i = 0; i < n && at != std::string::npos; ++i) {
        at = text.find('|', at);
        at = at == std::string::npos ? at : at + 1;
    }
    return at == std::string::npos ? "" : text.substr(at, text.find('|', at) - at);
}

class FieldsOnServer : public testing::ConsoleOnServer {
  protected:
    FieldsOnServer() : ConsoleOnServer({10, 14, 15, 20, 26, 27, 101}) {
        // Heron's thresholds as stored, so that no converter stands between text and wire.
        sections_ = "[UserInterface]\nTemperatureUnits=Celsius\n\n";
    }

    // The writes (single and group) the server received since `from` requests.
    Texts WritesSince(size_t from) const {
        Texts writes;
        Texts requests = server_.Requests();
        for (size_t i = from; i < requests.size(); ++i) {
            const std::string type = Field(requests[i], 3);
            if (type == "1" || type == "9") {
                writes.push_back(requests[i]);
            }
        }
        return writes;
    }
};

// A sign or a point alone is where typing stops short of a number: OK refuses it with one note
// naming the field, the dialog stays open, and Cancel then closes it with nothing written.
TEST_F(FieldsOnServer, ASignOrAPointAloneIsRefusedOnOkAndNothingIsSent) {
    testing::Watchdog watchdog(300, "the dialogs on the server");
    ASSERT_NO_FATAL_FAILURE(StartConsole());
    struct Case {
        int32_t menu;
        int32_t dialog;
        int32_t field;
        const char* text;
        const char* name;
    };
    for (const Case& c : {
             Case{menu_tag::kShutDownServerNow, 20, 5, "+", "Shutdown Delay"},
             Case{menu_tag::kApplicationShutdown, 101, 4, "+", "Shutdown Delay"},
             Case{menu_tag::kLogOptions, 10, 19, "+", "Data Recording Interval"},
             Case{menu_tag::kHeronParameters, 15, 8, ".", "Low Temperature"},
             Case{menu_tag::kHeronParameters, 15, 8, "+", "Low Temperature"},
             Case{menu_tag::kHeronParameters, 15, 8, "+.", "Low Temperature"},
             Case{menu_tag::kHeronParameters, 15, 8, "-", "Low Temperature"},
         }) {
        SCOPED_TRACE(::testing::Message() << c.name << " \"" << c.text << "\"");
        notes_.clear();
        const size_t before = server_.Requests().size();
        bool opened = false;
        bool stayed = false;
        // Shut Down Server Now comes after the warning's OK.
        xvt_test::OnDialogOpen(14, [](WINDOW warning) {
            ASSERT_TRUE(WaitRead(warning));
            Click(warning, 1);
        });
        xvt_test::OnDialogOpen(c.dialog, [&](WINDOW d) {
            opened = true;
            ASSERT_TRUE(WaitRead(d));
            if (!Active(d, c.field)) {
                // Heron's thresholds are off until their alarm is on.
                Click(d, c.field - 1);
            }
            ASSERT_TRUE(Active(d, c.field));
            Edit(d, c.field, c.text);
            ASSERT_EQ(Title(d, c.field), c.text);
            Click(d, 1);
            stayed = xvt_vobj_is_valid(d) != 0;
            Click(d, 2);
        });
        ASSERT_TRUE(Pick(c.menu));
        EXPECT_TRUE(opened);
        EXPECT_TRUE(stayed) << "OK closed the dialog";
        EXPECT_EQ(notes_,
                  Texts{std::string(c.name) + ": \"" + c.text + "\" is not a valid value."});
        EXPECT_EQ(WritesSince(before), Texts{});
        xvt_test::OnDialogOpen(14, {});
        xvt_test::OnDialogOpen(c.dialog, {});
    }
}

// Pager Services, opened from Event Users, checks its fields on OK as every dialog does: an
// emptied delay, a negative one or a sign alone is refused at every OK, and also when another
// service is chosen (the value would go on waiting in its entry), naming the field; nothing of
// it reaches the server, not even through Event Users' OK.
TEST_F(FieldsOnServer, PagerServicesRefusesAnEmptiedOrNegativeDelayAtEveryOk) {
    testing::Watchdog watchdog(300, "the dialogs on the server");
    ASSERT_NO_FATAL_FAILURE(StartConsole());
    struct Case {
        int32_t field;
        const char* text;
        const char* note;
    };
    for (const Case& c : {
             Case{8, "", "The answer delay: a value is needed."},
             Case{9, "-5", "The access code delay: \"-5\" is not a valid value."},
             Case{9, "+", "The access code delay: \"+\" is not a valid value."},
         }) {
        SCOPED_TRACE(c.note);
        notes_.clear();
        const size_t before = server_.Requests().size();
        bool opened = false;
        xvt_test::OnDialogOpen(27, [&](WINDOW s) {
            opened = true;
            ASSERT_TRUE(WaitRead(s));
            ASSERT_EQ(Selection(s, 3), std::vector<int32_t>{0});
            Edit(s, c.field, c.text);
            Click(s, 1);
            Click(s, 1);
            EXPECT_TRUE(xvt_vobj_is_valid(s)) << "OK closed the dialog";
            Choose(s, 3, 1);
            EXPECT_EQ(Selection(s, 3), std::vector<int32_t>{0}) << "the refused entry left";
            EXPECT_EQ(Title(s, c.field), c.text);
            Click(s, 1);
            Click(s, 2);
        });
        xvt_test::OnDialogOpen(26, [&](WINDOW u) {
            ASSERT_TRUE(WaitRead(u));
            Click(u, 19);  // Edit Services...
            Click(u, 1);
        });
        ASSERT_TRUE(Pick(menu_tag::kEventUsers));
        EXPECT_TRUE(opened);
        EXPECT_EQ(notes_, Texts(4, c.note));
        for (const std::string& write : WritesSince(before)) {
            EXPECT_EQ(write.find("10032"), std::string::npos) << write;
        }
    }
}

// A user name is compared and written without its leading and trailing blanks: " alice" is
// alice, who is listed; "  carol " is added as carol.
TEST_F(FieldsOnServer, UserNamesGoWithoutTheirBlanks) {
    testing::Watchdog watchdog(300, "the dialogs on the server");
    ASSERT_NO_FATAL_FAILURE(StartConsole());
    const size_t before = server_.Requests().size();
    xvt_test::OnDialogOpen(26, [&](WINDOW u) {
        ASSERT_TRUE(WaitRead(u));
        ASSERT_EQ(Entries(u, 4), (Texts{"alice", "bob"}));
        Choose(u, 4, 1);
        ASSERT_TRUE(WaitRead(u));  // bob's settings
        Edit(u, 5, " alice");
        Click(u, 6);
        EXPECT_EQ(Entries(u, 4), (Texts{"alice", "bob"}));
        Edit(u, 5, "  carol ");
        Click(u, 6);
        EXPECT_EQ(Entries(u, 4), (Texts{"alice", "bob", "carol"}));
        Click(u, 1);
    });
    ASSERT_TRUE(Pick(menu_tag::kEventUsers));
    EXPECT_EQ(notes_, Texts{"Error: User alice Already Exists"});
    const Texts writes = WritesSince(before);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_NE(writes[0].find("6001~carol\t"), std::string::npos) << writes[0];
    EXPECT_NE(writes[0].find("10003~alice,bob,carol|"), std::string::npos) << writes[0];
}

// A log's file name emptied or of blanks names no file: OK refuses it, naming the field, and
// writes nothing; Cancel then closes the dialog.
TEST_F(FieldsOnServer, ALogFileNameOfBlanksOrEmptiedIsRefused) {
    testing::Watchdog watchdog(300, "the dialogs on the server");
    ASSERT_NO_FATAL_FAILURE(StartConsole());
    for (const char* text : {"", "   "}) {
        SCOPED_TRACE(::testing::Message() << "\"" << text << "\"");
        notes_.clear();
        const size_t before = server_.Requests().size();
        bool stayed = false;
        xvt_test::OnDialogOpen(10, [&](WINDOW d) {
            ASSERT_TRUE(WaitRead(d));
            ASSERT_TRUE(Active(d, 14));
            Edit(d, 14, text);
            Click(d, 1);
            stayed = xvt_vobj_is_valid(d) != 0;
            Click(d, 2);
        });
        ASSERT_TRUE(Pick(menu_tag::kLogOptions));
        EXPECT_TRUE(stayed) << "OK closed the dialog";
        EXPECT_EQ(notes_, Texts{"Event Log Filename: a value is needed."});
        EXPECT_EQ(WritesSince(before), Texts{});
    }
}

}  // namespace
}  // namespace kestrel
