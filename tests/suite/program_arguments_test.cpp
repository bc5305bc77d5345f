// Every program of the suite on its command line: --help and --version answer and end, an
// unknown option is refused with the usage, and none of them does anything else then.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/appsaver/saver_settings.h"
#include "tests/support/child_process.h"
#include "tests/support/docapp_harness.h"
#include "tests/support/eventually.h"
#include "tests/support/installation.h"
#include "tests/support/test_root.h"
#include "tests/support/x_session.h"

namespace kestrel {
namespace {

using testing::Eventually;

constexpr int kLong = 30000;  // ms: only the limit of a wait for a program's end

struct Program {
    const char* name;
    const char* path;
};
const Program kPrograms[] = {{"kestrel", KESTREL_PROGRAM},
                             {"traywatch", TRAYWATCH_PROGRAM},
                             {"kickoff", KICKOFF_PROGRAM},
                             {"appsaver", APPSAVER_PROGRAM}};

struct Answer {
    int status = -1;     // as waitpid gives it; -1: still running at the limit
    std::string output;  // standard output and standard error together
};

Answer RunProgram(const std::string& path, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", path};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    testing::ChildProcess child(argv);
    Answer answer;
    while (std::optional<std::string> line = child.ReadLine(kLong)) {
        answer.output += *line + "\n";
    }
    answer.status = child.Wait(kLong);
    return answer;
}

int ExitCode(const Answer& answer) {
    return answer.status != -1 && WIFEXITED(answer.status) ? WEXITSTATUS(answer.status) : -1;
}

// A desktop, a server installation and the saver's settings: what each program would act on
// if it ran.
class ProgramArguments : public ::testing::Test {
  protected:
    void SetUp() override {
        session_ = std::make_unique<testing::XSession>(false);
        if (session_->Display().empty()) {
            if (testing::XSession::Required()) {
                FAIL() << "no private X session: " << session_->Problem();
            }
            GTEST_SKIP() << "no private X session: " << session_->Problem();
        }
        install_ = std::make_unique<testing::Installation>();
        tray_ = testing::TestRoot() + "/tray.log";
        setenv("KESTREL_TRAY_RECORD", tray_.c_str(), 1);
    }
    void TearDown() override { unsetenv("KESTREL_TRAY_RECORD"); }

    std::unique_ptr<testing::XSession> session_;
    std::unique_ptr<testing::Installation> install_;
    std::string tray_;
};

TEST_F(ProgramArguments, HelpAndVersionAnswerAndAnUnknownOptionIsRefused) {
    for (const Program& program : kPrograms) {
        SCOPED_TRACE(program.name);
        const std::string usage = std::string("Usage: ") + program.name;
        const Answer help = RunProgram(program.path, {"--help"});
        EXPECT_EQ(ExitCode(help), 0) << help.output;
        EXPECT_EQ(help.output.rfind(usage, 0), 0u) << help.output;
        EXPECT_LE(std::count(help.output.begin(), help.output.end(), '\n'), 24) << "one screen";

        const Answer version = RunProgram(program.path, {"--version"});
        EXPECT_EQ(ExitCode(version), 0) << version.output;
        EXPECT_EQ(version.output,
                  std::string(program.name) + " (Kestrel plus) " + KESTREL_VERSION + "\n");

        for (const std::vector<std::string>& wrong : std::vector<std::vector<std::string>>{
                 {"--frobnicate"}, {"-x"}, {"--help", "--version"}}) {
            const Answer refused = RunProgram(program.path, wrong);
            EXPECT_EQ(ExitCode(refused), 2) << wrong[0] << ": " << refused.output;
            EXPECT_NE(refused.output.find(usage), std::string::npos) << refused.output;
        }
    }
    EXPECT_EQ(testing::ReadFile(tray_), "") << "traywatch showed an icon";
}

// Asked for help, or refused, a program does nothing: the saver sends no save, kickoff starts
// no traywatch. The last run of each, a plain one, shows what doing something looks like.
TEST_F(ProgramArguments, AnAnsweredCommandLineDoesNothingElse) {
    saver_tests::SetSavingBasics({"Editor"});
    testing::DocApp editor(DOCAPP_PROGRAM, "editor", {"Letter - Editor"});
    ASSERT_GT(editor.Pid(), 0);
    const std::string started = install_->ServerFile("started.txt");
    const std::string traywatch = install_->ServerFile("traywatch");
    testing::WriteFile(traywatch, "#!/bin/sh\necho \"$*\" >> '" + started + "'\n");
    ASSERT_EQ(chmod(traywatch.c_str(), 0755), 0);

    for (const char* option : {"--help", "--version", "--frobnicate"}) {
        EXPECT_NE(RunProgram(APPSAVER_PROGRAM, {option}).status, -1) << option;
        EXPECT_NE(RunProgram(KICKOFF_PROGRAM, {option}).status, -1) << option;
    }
    EXPECT_NE(RunProgram(APPSAVER_PROGRAM, {}).status, -1);
    // The plain kickoff from a copy of its own: it leaves the start to an older kickoff it
    // finds running from its program file, and the other tests run theirs meanwhile.
    const std::string kickoff = install_->Root() + "/kickoff";
    std::filesystem::copy_file(KICKOFF_PROGRAM, kickoff);
    EXPECT_NE(RunProgram(kickoff, {"-CONNECT", "OSPREY"}).status, -1);

    ASSERT_TRUE(Eventually([&] { return editor.Logged("saved Letter - Editor"); })) << editor.Log();
    const std::string log = editor.Log();
    EXPECT_EQ(log.find("saved"), log.rfind("saved")) << "saved more than once: " << log;
    ASSERT_TRUE(Eventually([&] { return !testing::ReadFile(started).empty(); }));
    EXPECT_EQ(testing::ReadFile(started), "-CONNECT OSPREY\n");
}

}  // namespace
}  // namespace kestrel
