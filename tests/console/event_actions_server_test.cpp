// Event Actions through the whole console against upssim on loopback: one event's actions and
// paging options changed, a user added on the way through "Edit Users..." with a pager service
// made for her, and what each OK put on the wire; a second session then reads the server's
// records back.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "comm/client_app.h"
#include "console/app/console_data_source.h"
#include "console/app/console_factories.h"
#include "console/app/console_ui.h"
#include "console/resources/menu_bar.h"
#include "foundation/message.h"
#include "foundation/status.h"
#include "tests/console/console_on_server.h"
#include "tests/console/dialog_driver.h"
#include "tests/support/installation.h"
#include "tests/support/test_root.h"
#include "tests/support/upssim_harness.h"
#include "tests/support/watchdog.h"
#include "tests/xvt/ui_fixture.h"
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

// The group writes among the server's requests, as they came.
Texts GroupWrites(const Texts& requests) {
    Texts writes;
    for (const std::string& request : requests) {
        if (Field(request, 3) == "9") {
            writes.push_back(request);
        }
    }
    return writes;
}

// A group write as the wire carries it, with the id the request had.
std::string GroupWrite(const std::string& request, const std::string& items) {
    const std::string rest = "|1|meadow|9|" + Field(request, 4) + "|0|0|" + items;
    char length[16];
    std::snprintf(length, sizeof length, "%03zu", rest.size() + 3);
    return length + rest;
}

// What one item of the server's records holds, through a group read of the given codes: each
// as "code=value"; the first sub-value names the entry (for users and services).
std::string ReadBack(ClientApp& app, int32_t record, const std::vector<int32_t>& codes,
                     const std::string& name = "", int32_t nameCode = 0) {
    Message read(message_type::kGroupRead);
    auto item = std::make_unique<MessageItem>(message_type::kGroupRead, record, nullptr);
    if (nameCode != 0) {
        item->AddSubValue(nameCode, name);
    }
    for (int32_t code : codes) {
        item->AddSubValue(code, "");
    }
    MessageItem* asked = item.get();
    (void)read.AddItem(std::move(item));  // a group read takes its own item type
    if (Status result = app.GetGroup(&read); result != Status::kOk) {
        return "status " + std::to_string(Code(result));
    }
    std::string out;
    for (int32_t code : codes) {
        const AttributeValue* sub = asked->FindSubValue(code);
        out += (out.empty() ? "" : ",") + std::to_string(code) + "=" +
               (sub && sub->Text() ? sub->Text() : "?");
    }
    return out;
}

class EventActionsOnServer : public testing::ConsoleOnServer {
  protected:
    EventActionsOnServer() : ConsoleOnServer({21, 23, 26, 27}) {}
};

// Battery Low (1005) gets paging: its box on, and in Page Users a delay and a new user chosen,
// carol, who was added through "Edit Users..." with paging on a new service, Rapid. Each OK is
// one group write; the server keeps what they said.
TEST_F(EventActionsOnServer, OneOkOfEachDialogReachesTheServersRecords) {
    testing::Watchdog watchdog(300, "the event dialogs on the server");
    ASSERT_NO_FATAL_FAILURE(StartConsole());
    const size_t before = server_.Requests().size();

    bool services = false;
    xvt_test::OnDialogOpen(27, [&](WINDOW s) {
        services = true;
        ASSERT_TRUE(WaitRead(s));
        EXPECT_EQ(Entries(s, 3), (Texts{"Metro", "Other"}));
        Edit(s, 4, "Rapid");
        Click(s, 5);
        Edit(s, 8, "8");
        Edit(s, 9, "1");
        Edit(s, 10, "#");
        Click(s, 1);
    });
    bool users = false;
    xvt_test::OnDialogOpen(26, [&](WINDOW u) {
        users = true;
        ASSERT_TRUE(WaitRead(u));
        EXPECT_EQ(Entries(u, 4), (Texts{"alice", "bob"}));
        Edit(u, 5, "carol");
        Click(u, 6);
        Click(u, 12);  // paging on
        Edit(u, 14, "555-0199");
        Edit(u, 16, "42#");
        Click(u, 19);  // Edit Services...
        // The saved services are offered at once; carol's stays until she is given the new one.
        EXPECT_EQ(Entries(u, 18), (Texts{"Metro", "Other", "Rapid"}));
        EXPECT_EQ(Title(u, 18), "Metro");
        Choose(u, 18, 2);
        Click(u, 1);
    });
    bool paging = false;
    xvt_test::OnDialogOpen(23, [&](WINDOW p) {
        paging = true;
        ASSERT_TRUE(WaitRead(p));
        EXPECT_EQ(Title(p, 4), "Battery Low");
        EXPECT_EQ(Entries(p, 7), Texts{});
        EXPECT_EQ(Entries(p, 11), Texts{"bob"});
        Edit(p, 13, "45");
        Click(p, 10);  // Edit Users...
        // Once the users were saved, their pageable names are read again: carol is one.
        ASSERT_TRUE(WaitRead(p));
        ASSERT_EQ(Entries(p, 11), (Texts{"bob", "carol"}));
        Choose(p, 11, 1);
        Click(p, 8);
        EXPECT_EQ(Entries(p, 7), Texts{"carol"});
        Click(p, 1);
    });
    bool actions = false;
    xvt_test::OnDialogOpen(21, [&](WINDOW a) {
        actions = true;
        ASSERT_TRUE(WaitRead(a));
        ASSERT_GE(Entries(a, 4).size(), 2u);
        EXPECT_EQ(Entries(a, 4)[1], "Battery Low");
        Choose(a, 4, 1);
        ASSERT_TRUE(WaitRead(a));
        Click(a, 16);  // Page Users on: the event's letters are read first
        ASSERT_TRUE(WaitRead(a));
        Click(a, 17);  // its options
        Click(a, 1);
    });
    ASSERT_TRUE(Pick(menu_tag::kEventActions));
    EXPECT_TRUE(actions && paging && users && services) << actions << paging << users << services;
    EXPECT_EQ(notes_, Texts{});

    Texts requests = server_.Requests();
    requests.erase(requests.begin(), requests.begin() + static_cast<std::ptrdiff_t>(before));
    const Texts writes = GroupWrites(requests);
    ASSERT_EQ(writes.size(), 3u);
    // Each item: its code, then each sub-value after a tab, then its own value after a "~".
    EXPECT_EQ(writes[0], GroupWrite(writes[0],
                                    "10032\t10030~Rapid\t10033~8\t10034~1\t10035~#~|"
                                    "6010~Metro,Other,Rapid|"));
    EXPECT_EQ(writes[1], GroupWrite(writes[1],
                                    "6101\t6001~carol\t6003~OSPREY\t6007~Rapid\t6009~carol"
                                    "\t6004~Yes\t6005~555-0199\t6006~42#~|10003~alice,bob,carol|"));
    EXPECT_EQ(writes[2], GroupWrite(writes[2], "21005\t10002~LAUSP\t10021~carol\t10022~45~|"));

    // Another session, after this one ended, finds all of it at the server.
    xvt_test::Close();
    console_.reset();
    app_->Shutdown();
    app_.reset();
    ClientRuntime second;
    ASSERT_EQ(second.Run(0, nullptr), status::kOk);
    ASSERT_EQ(testing::AttachOnceListed(second, "localhost", kLongWait), status::kOk);
    EXPECT_EQ(ReadBack(second, 21005, {10002, 10020, 10021, 10022}),
              "10002=LAUSP,10020=bob,carol,10021=carol,10022=45");
    std::string list;
    EXPECT_EQ(second.Get(10003, list), status::kOk);
    EXPECT_EQ(list, "alice,bob,carol");
    EXPECT_EQ(ReadBack(second, 6101, {6004, 6005, 6006, 6007}, "carol", 6001),
              "6004=Yes,6005=555-0199,6006=42#,6007=Rapid");
    EXPECT_EQ(second.Get(6010, list), status::kOk);
    EXPECT_EQ(list, "Metro,Other,Rapid");
    EXPECT_EQ(ReadBack(second, 10032, {10033, 10034, 10035}, "Rapid", 10030),
              "10033=8,10034=1,10035=#");
    second.Shutdown();
}

}  // namespace
}  // namespace kestrel
