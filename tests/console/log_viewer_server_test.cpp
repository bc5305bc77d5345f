// The log viewers through the whole client against upssim on loopback: a log of thousands of
// records read in pages over TCP, a page the server fails half way through, the erase, and a
// server that is gone.

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "comm/client_app.h"
#include "console/dialogs/data_log_dialog.h"
#include "console/dialogs/event_log_dialog.h"
#include "console/resources/dialogs.h"
#include "foundation/status.h"
#include "platform/process/prompter.h"
#include "tests/console/dialog_driver.h"
#include "tests/support/client_install.h"
#include "tests/support/recording_prompter.h"
#include "tests/support/upssim_harness.h"
#include "tests/xvt/ui_fixture.h"
#include "ui/group_owner.h"
#include "xvt/testing.h"

namespace kestrel {
namespace {

using Lines = std::vector<std::string>;

// The viewers' owner as the console is one: every request goes to the client.
class ClientOwner : public Observable, public GroupOwner {
  public:
    explicit ClientOwner(ClientApp& app) : app_(app) {}
    int32_t Set(int32_t code, const std::string& value) override { return app_.Set(code, value); }
    int32_t Get(int32_t code, std::string& buffer) override { return app_.Get(code, buffer); }
    Status GetGroup(Message& message) override { return app_.GetGroup(&message); }
    Status SetGroup(Message& message) override { return app_.SetGroup(&message); }

  private:
    ClientApp& app_;
};

class LogViewersOnServer : public testing::ClientInstallTest {
  protected:
    void SetUp() override {
        KESTREL_NEED_DISPLAY();
        uint16_t command = testing::FreeLoopbackPort(SOCK_STREAM);
        uint16_t alert = testing::FreeLoopbackPort(SOCK_STREAM);
        uint16_t udp = testing::FreeLoopbackPort(SOCK_DGRAM);
        ASSERT_NE(command, 0);
        ASSERT_NE(alert, 0);
        ASSERT_NE(udp, 0);
        ASSERT_NO_FATAL_FAILURE(InstallClient(
            "[Communication]\nNetwork=1\nTcpIp=Yes\nIpxSpx=No\nRpc=No\n\n"
            "[NetWork]\nNETTCPSOCKETADDRESSPOLL=" +
            std::to_string(command) + "\nNETTCPSOCKETADDRESSALERT=" + std::to_string(alert) +
            "\nNETTCPSOCKETADDRESSBINDERY=" + std::to_string(udp) + "\n\n"));
        config_.commandPort = command;
        config_.alertPort = alert;
        config_.udpPort = udp;
        config_.computerName = "OSPREY";  // this computer: its server passes the access check
        ASSERT_TRUE(xvt_test::Open());
        RegisterConsoleDialogs();
        xvt_test::SetBoxResponder(
            [this](int32_t kind, const std::string& text, const std::vector<std::string>&) {
                if (kind == xvt_test::kBoxAsk) {
                    return 1;  // "Erase"
                }
                notes_.push_back(text);
                return 0;
            });
    }
    void TearDown() override {
        for (int32_t rid : {17, 18}) {
            xvt_test::OnDialogOpen(rid, {});
        }
        xvt_test::SetBoxResponder({});
        if (xvt_test::IsOpen()) {
            xvt_test::Close();
        }
        testing::ClientInstallTest::TearDown();
    }
    // Opens the viewer, hands `work` the shown lines and the dialog, then closes it with Done.
    template <typename Viewer>
    Lines Show(ClientOwner& owner, const std::function<void(WINDOW)>& work = {}) {
        Lines shown;
        Viewer viewer(&owner);
        xvt_test::OnDialogOpen(Viewer::kResource, [&](WINDOW d) {
            // The log is read on the viewer's own thread.
            EXPECT_TRUE(xvt_test::RunUntil([&] { return !viewer.Filling(); }, 300));
            shown = xvt_test::ShownEntries(xvt_win_get_ctl(d, 4));
            if (work) {
                work(d);
            }
            EXPECT_TRUE(xvt_test::ClickControl(xvt_win_get_ctl(d, 1)));
        });
        EXPECT_EQ(viewer.Run(), 0);
        return shown;
    }

    testing::UpsSimConfig config_;
    Lines notes_;
};

TEST_F(LogViewersOnServer, ReadEraseAndLoseTheServersLogsOverTcp) {
    testing::RecordingPrompter prompter;
    platform::ScopedPrompter scope(&prompter);
    testing::UpsSimServer sim(config_);
    ASSERT_EQ(sim.Start(), "");
    ClientRuntime app;
    ASSERT_EQ(app.Run(0, nullptr), status::kOk);
    // The server is attached once discovery has listed it.
    ASSERT_EQ(testing::AttachOnceListed(app, "localhost"), status::kOk);
    ClientOwner owner(app);

    // Thousands of records, in pages; the title record is not shown.
    ASSERT_EQ(sim.Control("filllog event 2995"), "ok 3000");
    Lines events = Show<EventLogDialog>(owner);
    ASSERT_EQ(events.size(), 2999u) << (notes_.empty() ? "" : notes_[0]);
    EXPECT_EQ(events[0], "12/15/26 08:00:00 Server started");
    EXPECT_EQ(events.back(), "12/16/26 01:59:00 Filled event 2999");
    EXPECT_TRUE(notes_.empty());
    // The server heard of the close once.
    int32_t closes = 0;
    for (const std::string& request : sim.Requests()) {
        closes += request.find("|5006~1|") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(closes, 1);

    // A page that fails half way: what came before it is shown, and the user is told.
    ASSERT_EQ(sim.Control("fault pagefail 1500"), "ok");
    events = Show<EventLogDialog>(owner);
    EXPECT_EQ(events.size(), 1499u);
    ASSERT_EQ(notes_.size(), 1u);
    EXPECT_EQ(
        notes_[0],
        "The log could not be read to its end (status 34: link busy); the records read before are "
        "shown.");
    ASSERT_EQ(sim.Control("fault pagefail off"), "ok");

    // The data log in columns; erased, it is empty the next time.
    ASSERT_EQ(sim.Control("filllog data 3"), "ok 10");
    Lines data = Show<DataLogDialog>(owner, [](WINDOW d) {
        EXPECT_TRUE(xvt_test::ClickControl(xvt_win_get_ctl(d, 5)));
        EXPECT_TRUE(xvt_test::ShownEntries(xvt_win_get_ctl(d, 4)).empty());
    });
    ASSERT_EQ(data.size(), 10u);
    EXPECT_EQ(data.back(),
              "12/16/26   00:09:00   226.0   234.0   230.9   27.60   50.00   035.0   036.0   "
              "24.5   45.0");
    EXPECT_TRUE(Show<DataLogDialog>(owner).empty());

    // The server gone: the reading ends at once with a note, and the viewer still closes.
    notes_.clear();
    sim.Stop();
    events = Show<EventLogDialog>(owner);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(notes_.size(), 1u);
    app.Shutdown();
}

}  // namespace
}  // namespace kestrel
