#pragma once

// The whole console in this process against upssim on loopback: the console program's session
// attached to the server, its main window up, the message boxes answered 0 and their texts kept.
// Tests open dialogs from the menus and read what reached the server from its request log.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "comm/client_app.h"
#include "console/app/console_data_source.h"
#include "console/app/console_factories.h"
#include "console/app/console_ui.h"
#include "foundation/status.h"
#include "tests/console/server_read.h"
#include "tests/support/installation.h"
#include "tests/support/test_root.h"
#include "tests/support/upssim_harness.h"
#include "tests/xvt/ui_fixture.h"
#include "xvt/testing.h"

namespace kestrel::testing {

class ConsoleOnServer : public ::testing::Test {
  protected:
    static constexpr double kLongWait = 60;  // seconds: the attach and the menus on a busy machine

    // `dialogs`: the resources whose open hooks the test may set; they are cleared after it.
    explicit ConsoleOnServer(std::initializer_list<int32_t> dialogs) : dialogs_(dialogs) {}

    void SetUp() override {
        KESTREL_NEED_DISPLAY();
        ASSERT_EQ(server_.Start(), "");
        InstallationOptions options;
        options.computerName = "OSPREY";
        options.kestrelIni =
            "[Ups]\nUpsServerResponseTimeout=600\n\n"
            "[Communication]\nNetwork=1\nTcpIp=Yes\nIpxSpx=No\nRpc=No\n\n"
            "[FlexEventNames]\n1000=Mains Failed\n1005=Battery Low\n1006=Mains Returned\n\n" +
            sections_ +
            NetworkPortsSection(server_.command_port(), server_.alert_port(), server_.udp_port());
        install_ = std::make_unique<Installation>(options);
        // The server computer's share that the access check opens for appending.
        WriteFile(install_->Root() + "/unc/localhost/KESTREL/KESTREL.INI", "");
        xvt_test::SetBoxResponder(
            [this](int32_t, const std::string& text, const std::vector<std::string>&) {
                notes_.push_back(text);
                return 0;
            });
    }
    void TearDown() override {
        for (int32_t rid : dialogs_) {
            xvt_test::OnDialogOpen(rid, {});
        }
        if (xvt_test::IsOpen()) {
            xvt_test::Close();
        }
        console_.reset();
        xvt_test::SetBoxResponder({});
        if (app_) {
            app_->Shutdown();
        }
    }

    // The console program's session: attached to the server named on its command line, its
    // main window up.
    void StartConsole() {
        app_ = std::make_unique<ClientRuntime>();
        ASSERT_EQ(app_->Run(0, nullptr), status::kOk);
        source_ = std::make_unique<ClientAppDataSource>(*app_);
        static char program[] = "kestrel";
        static char option[] = "-CONNECT";
        static char host[] = "localhost";
        static char* argv[] = {program, option, host, nullptr};
        console_ = std::make_unique<ConsoleUi>(*source_, 3, argv, StandardConsoleFactories());
        ASSERT_TRUE(xvt_test::Open(&ConsoleUi::TaskHandler, nullptr));
        ASSERT_TRUE(xvt_test::RunUntil([&] { return !console_->Attaching(); }, kLongWait));
        std::string word;
        ASSERT_EQ(ReadFromServer(*console_, 210, word), status::kOk) << "not attached";
    }

    // Picks the menu item once the console enables it; false when it never did.
    [[nodiscard]] bool Pick(int32_t tag) {
        WINDOW main = console_->MainWindowHandle();
        if (!xvt_test::RunUntil([&] { return xvt_test::MenuItemEnabled(main, tag); }, kLongWait)) {
            return false;
        }
        if (!xvt_test::PickMenu(main, tag)) {
            return false;
        }
        xvt_test::Pump();
        return true;
    }

    // More sections of KESTREL.INI, set before SetUp.
    std::string sections_;
    UpsSimServer server_;
    std::unique_ptr<Installation> install_;
    std::unique_ptr<ClientRuntime> app_;
    std::unique_ptr<ClientAppDataSource> source_;
    std::unique_ptr<ConsoleUi> console_;
    std::vector<std::string> notes_;

  private:
    std::vector<int32_t> dialogs_;
};

}  // namespace kestrel::testing
