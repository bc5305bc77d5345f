// The time budget in real time, at its smallest allowed value (30 s): the one slow test.

#include <gtest/gtest.h>

#include <chrono>

#include "appsaver/app_saver.h"
#include "tests/appsaver/saver_settings.h"
#include "tests/support/docapp_harness.h"
#include "tests/support/eventually.h"
#include "tests/support/x_session.h"

namespace kestrel::saver_tests {
namespace {

using testing::DocApp;

// Two waits of 20000 ms would exceed the 30000 ms budget, so the money runs out during the second
// application and the third is never sent a save.
TEST(SaverBudgetTest, HungApplicationsEndTheRunWhenThirtySecondsAreSpent) {
    KESTREL_X_SESSION(session, false);
    // The budget is state shared by the whole process; it is reset before and after so that no
    // other test's start time counts here, nor this one's elsewhere.
    ResetAppTimeout();
    SetSavingBasics({"Editor"});
    SetNumber(kSavingKey, "AppTimeout", 30000);
    SetNumber(kSavingKey, "DocSaveTimeout", 20000);
    std::vector<std::unique_ptr<DocApp>> apps;
    for (int i = 1; i <= 3; ++i) {
        apps.push_back(std::make_unique<DocApp>(
            DOCAPP_PROGRAM, "hung" + std::to_string(i),
            std::vector<std::string>{"--hang-at-start", "90",
                                     "Hung " + std::to_string(i) + " - Editor"}));
        ASSERT_GT(apps.back()->Pid(), 0);
    }
    std::unique_ptr<platform::X11Desktop> probe = platform::X11Desktop::Open();
    ASSERT_TRUE(probe);
    // The run must find all three applications, so it may not start before each titled window is
    // visible.
    ASSERT_TRUE(testing::Eventually([&] {
        size_t seen = 0;
        for (const auto& w : probe->TopLevelWindows()) {
            seen += w.visible && !w.title.empty() ? 1 : 0;
        }
        return seen == 3;
    }));
    std::unique_ptr<SaverDesktop> desktop = OpenX11SaverDesktop();
    ASSERT_TRUE(desktop);
    std::vector<std::string> log;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(CheckAppTimeout(), 0);  // the budget starts here, as in the program
    EXPECT_EQ(RunAppSaver(*desktop, [&](const std::string& line) { log.push_back(line); }), 0);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The lower bound shows that the run used up its budget instead of giving up early.
    EXPECT_GE(seconds, 29.5);
    EXPECT_LE(seconds, 40.0);
    std::vector<std::string> sent;
    bool spent = false;
    for (const std::string& line : log) {
        if (line.rfind("sent the save to ", 0) == 0) {
            // 17 is the length of "sent the save to ", which leaves the window title.
            sent.push_back(line.substr(17));
        }
        spent = spent || line.find("the time budget of 30000 ms is spent, before Hung 3") == 0;
    }
    // Comparing whole lists also proves the order and that nothing was sent to Hung 3.
    EXPECT_EQ(sent, (std::vector<std::string>{"Hung 1 - Editor", "Hung 2 - Editor"}));
    EXPECT_TRUE(spent);
    ResetAppTimeout();
}

}  // namespace
}  // namespace kestrel::saver_tests
