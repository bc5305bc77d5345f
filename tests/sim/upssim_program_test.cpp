// upssim as a program: its installation and a child process on free ports.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <sstream>
#include <thread>

#include "foundation/registry_key.h"
#include "platform/config/registry.h"
#include "platform/kernel/kernel_object.h"
#include "platform/process/program_options.h"
#include "sim/upssim/server_install.h"
#include "tests/support/test_root.h"
#include "tests/support/upssim_harness.h"

// Runs the upssim binary as a process of its own and checks what can be seen from outside: exit
// statuses, standard output, installed files, wire replies and named kernel objects. Short runs go
// through RunUpsSim, which blocks until the program ends and leaves its output in a file under
// TestRoot() to be read back. Servers that must stay up while a test talks to them are started
// through UpsSimServer with config.child set, which gives the test a pid. One test calls
// sim::InstallServer directly instead, since its subject is the registry setting of the calling
// process.
extern char** environ;

namespace kestrel::testing {
namespace {

namespace fs = std::filesystem;

// Runs upssim with `args`, stdin from `input_file` (or /dev/null) and stdout to `output_file`;
// returns its exit status.
int RunUpsSim(const std::vector<std::string>& args, const std::string& input_file,
              const std::string& output_file) {
    std::string program = UpsSimProgram();
    // posix_spawn takes pointers to non-const char, so the arguments are copied first. argv points
    // into these strings, so they must neither change nor go away before the spawn.
    std::vector<std::string> copies = args;
    std::vector<char*> argv{program.data()};
    for (std::string& arg : copies) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Opened in the child, not here. Standard error is not redirected, so upssim's complaints
    // appear among the test's own output.
    posix_spawn_file_actions_addopen(&actions, 0, input_file.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = -1;
    // posix_spawn returns an error number itself and does not search PATH; argv[0] has to be a
    // usable path.
    int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Death by a signal gives -1, like a failed spawn. A real exit status lies in 0 to 255, so -1
    // can't be mistaken for one.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(UpsSimProgram, InstalledServerAnswersAHandWrittenGetOf207And210) {
    const std::string root = TestRoot() + "/install";
    ASSERT_EQ(RunUpsSim({"--install", root}, "/dev/null", TestRoot() + "/install.out"), 0);
    const std::string dir = sim::ServerDirectory(root);
    EXPECT_NE(ReadFile(dir + "/KESTREL.INI").find("[Communication]\n"), std::string::npos);
    struct stat program {};
    ASSERT_EQ(stat((dir + "/upssim").c_str(), &program), 0);
    // The installed copy must keep its owner execute bit, or the server could not be started from
    // its directory.
    EXPECT_TRUE(program.st_mode & S_IXUSR);
    // The installation's registry names the server as the clients look for it.
    setenv("KESTREL_REGISTRY", (root + "/registry.reg").c_str(), 1);
    EXPECT_EQ(ServerDirectory(), dir);
    {
        // The inner scope closes the key before the variable that selects the registry file is
        // unset.
        RegistryKey key(kHkeyLocalMachine, kUpsServerKey);
        uint32_t type = 0;
        String pathname;
        ASSERT_EQ(key.QueryValue("Pathname", type, pathname), 0);
        EXPECT_STREQ(pathname.Text(), dir.c_str());
    }
    unsetenv("KESTREL_REGISTRY");

    UpsSimConfig config;
    config.child = true;
    UpsSimServer server(config);
    ASSERT_EQ(server.Start(), "");
    EXPECT_GT(server.pid(), 0);
    WireConnection connection;
    ASSERT_TRUE(connection.Connect(server.command_port()));
    EXPECT_EQ(connection.Exchange("032|1|meadow|0|12|0|0|207~|210~|"),
              "036|1|meadow|0|12|0|0|207~302|210~0|");
    // Changes the value behind 210 from 0 to 3. Both are one digit, so the next reply keeps its
    // length prefix 036 and differs only in the echoed id and the value.
    EXPECT_EQ(server.Control("set 210 3"), "ok");
    EXPECT_EQ(connection.Exchange("032|1|meadow|0|13|0|0|207~|210~|"),
              "036|1|meadow|0|13|0|0|207~302|210~3|");
    // Just the two gets count as requests; the control command between them does not.
    EXPECT_EQ(server.Requests().size(), 2u);
    EXPECT_TRUE(server.Stop());  // ended by itself, exit code 0
    EXPECT_FALSE(fs::exists(server.state_dir() + "/ports"));
}

// The Root an installation makes is private, as the programs make it (they report one that
// others may read); the directories above it are made as usual.
TEST(UpsSimProgram, TheInstallationsRootIsPrivate) {
    const struct {
        const char* what;
        bool exists;
    } cases[] = {{"a fresh Root and its parents", false}, {"a Root left open to others", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The flag prints as 0 or 1, giving home-0 and home-1, so the second case does not find
        // the first one's directories.
        const std::string home = TestRoot() + "/home-" + std::to_string(c.exists);
        const std::string root = home + "/.local/state/kestrel";
        if (c.exists) {
            fs::create_directories(root);
            // An explicit chmod, because the mode create_directories leaves depends on the umask.
            ASSERT_EQ(chmod(root.c_str(), 0755), 0);
        }
        ASSERT_EQ(RunUpsSim({"--install", root}, "/dev/null", TestRoot() + "/install.out"), 0);
        struct stat made {};
        ASSERT_EQ(stat(root.c_str(), &made), 0);
        // The mask 07777 removes the file type but keeps the setuid, setgid and sticky bits, so
        // this demands exactly 0700. In the second case the installation must have tightened the
        // existing 0755.
        EXPECT_EQ(made.st_mode & 07777, 0700u);
        EXPECT_TRUE(fs::is_directory(home + "/.local/state"));
        EXPECT_TRUE(fs::exists(sim::ServerDirectory(root) + "/KESTREL.INI"));
    }
}

// Its own command line answers --help and --version as the suite's programs do.
TEST(UpsSimProgram, AnswersHelpAndVersion) {
    const std::string out = TestRoot() + "/options.out";
    ASSERT_EQ(RunUpsSim({"--help"}, "/dev/null", out), 0);
    const std::string help = ReadFile(out);
    // rfind with position 0 can match only at the start, so this is a "begins with" test.
    EXPECT_EQ(help.rfind("Usage: upssim --install ROOT\n", 0), 0u) << help;
    for (const char* option : {"--command-port PORT", "--steady", "--help", "--version"}) {
        // The newline, two spaces and trailing space make the option head a help line of its own;
        // a mention in running text would not match.
        EXPECT_NE(help.find("\n  " + std::string(option) + " "), std::string::npos) << option;
    }
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size(), 79u) << line;
    }
    // Reuses the output file; O_TRUNC in RunUpsSim clears the help text first.
    ASSERT_EQ(RunUpsSim({"--version"}, "/dev/null", out), 0);
    EXPECT_EQ(ReadFile(out),
              std::string("upssim (Kestrel plus) ") + platform::SuiteVersion() + "\n");
    EXPECT_EQ(RunUpsSim({"--nonsense"}, "/dev/null", out), 2);
}

// An installation made from inside a test writes its own registry file and leaves the test
// process's registry setting alone, for every thread of it.
TEST(UpsSimProgram, InstallingLeavesThisProcesssRegistryAlone) {
    const std::string ours = platform::RegistryFile();
    std::atomic<bool> done{false};
    std::atomic<int> elsewhere{0};
    // Polls during the installations, so that even a setting changed and put back afterwards could
    // be caught, which a single check at the end would miss.
    std::thread watcher([&] {
        while (!done.load()) {
            elsewhere += platform::RegistryFile() != ours ? 1 : 0;
        }
    });
    const std::string root = TestRoot() + "/install";
    std::string error;
    for (int i = 0; i < 3; ++i) {
        // EXPECT rather than ASSERT: an early return would destroy the watcher while still
        // joinable, which ends the whole test program. The repeated rounds also install over an
        // existing Root.
        EXPECT_EQ(sim::InstallServer(root, UpsSimProgram(), &error), 0) << error;
    }
    done = true;
    watcher.join();
    EXPECT_EQ(elsewhere.load(), 0);
    EXPECT_FALSE(fs::exists(ours));
    const std::string text = ReadFile(root + "/registry.reg");
    EXPECT_NE(text.find("\"Pathname\"=sz:\"" + sim::ServerDirectory(root) + "\""),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\"FirstMessageDelay\"=dword:00000005"), std::string::npos) << text;
}

TEST(UpsSimProgram, HoldsTheInstanceMutexAndEndsOnItsStopEvent) {
    using platform::KernelEvent;
    using platform::KernelMutex;
    using platform::OpenMode;
    UpsSimConfig config;
    config.child = true;
    UpsSimServer server(config);
    ASSERT_EQ(server.Start(), "");
    // kOpenExisting creates nothing, so a non-null result shows that the running server made the
    // mutex.
    auto mutex = KernelMutex::Open(sim::kInstanceMutex, false, OpenMode::kOpenExisting);
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(mutex->Wait(0), platform::WaitResult::kTimeout);  // the server owns it
    // This process gives up its own handle, so that the last Open of this test shows what the
    // server left behind.
    mutex.reset();

    auto stop = KernelEvent::Open(sim::kStopEvent, true, false, OpenMode::kOpenExisting);
    ASSERT_NE(stop, nullptr);
    ASSERT_TRUE(stop->Set());
    // -1 does not decode as a normal exit, so a server still running when the loop gives up fails
    // the check below.
    int status = -1;
    // Waits at most 250 times 20 ms, about 5 seconds. With WNOHANG, waitpid returns 0 while the
    // child runs and its pid once it has ended.
    for (int i = 0; i < 250 && waitpid(server.pid(), &status, WNOHANG) == 0; ++i) {
        usleep(20 * 1000);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    stop.reset();
    EXPECT_EQ(KernelMutex::Open(sim::kInstanceMutex, false, OpenMode::kOpenExisting), nullptr);
}

TEST(UpsSimProgram, TakesControlCommandsOnStandardInput) {
    WriteFile("commands", "ping\nget 78\nnonsense\nstop\n");
    const std::string out = TestRoot() + "/stdout";
    ASSERT_EQ(RunUpsSim({"--command-port", "0", "--alert-port", "0", "--udp-port", "-1",
                         "--state-dir", TestRoot() + "/stdin-sim"},
                        TestRoot() + "/commands", out),
              0);
    std::string text = ReadFile(out);
    // One reply per command, in order: ping, get 78, nonsense, stop. The unknown command is
    // answered with an error and the next one is still read. The leading newline requires some
    // output before the first reply.
    EXPECT_NE(text.find("\nok\nok Osprey 1400\nerror unknown command nonsense\nok\n"),
              std::string::npos)
        << text;
}

TEST(UpsSimProgram, RefusesBadArgumentsAndBadData) {
    const std::string out = TestRoot() + "/out";
    // An unknown option, a value out of range or not a number, a missing value, and a value
    // given to an option that takes none.
    const std::vector<std::vector<std::string>> bad = {
        {"--frobnicate"},        {"--command-port", "70000"},
        {"--start-delay", "-5"}, {"--ipx-port", "12x"},
        {"--install"},           {"--steady", "yes"},
        {"--udp-port", "-2"},    {"--address"},
    };
    for (const auto& args : bad) {
        // Status 2 stands for a command line that was refused, such as 70000, which is above the
        // highest port 65535, or 12x, which only begins as a number.
        EXPECT_EQ(RunUpsSim(args, "/dev/null", out), 2) << args[0];
    }
    WriteFile("bad.dat", "[attributes]\nnot a line\n");
    // Status 1, not 2: the options themselves are accepted and the run fails on the content of the
    // data file.
    EXPECT_EQ(RunUpsSim({"--data", TestRoot() + "/bad.dat", "--command-port", "0", "--alert-port",
                         "0", "--udp-port", "0"},
                        "/dev/null", out),
              1);
}

}  // namespace
}  // namespace kestrel::testing
