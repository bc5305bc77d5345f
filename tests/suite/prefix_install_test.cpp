// The suite installed into a prefix of its own, as the README's `cmake --install --prefix`
// makes it: the installed programs read the machine-wide registry file of that prefix's
// configuration directory, and the manual pages and desktop entries name the installed paths.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/config/path.h"
#include "platform/process/process.h"
#include "tests/support/child_process.h"
#include "tests/support/client_install.h"
#include "tests/support/eventually.h"
#include "tests/support/installation.h"
#include "tests/support/test_root.h"
#include "tests/support/upssim_harness.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Eventually;

constexpr int kLong = 240000;

class PrefixInstallTest : public ::testing::Test {
  protected:
    void SetUp() override {
        prefix_ = testing::TestRoot() + "/prefix";
        testing::ChildProcess install(
            {KESTREL_CMAKE, "--install", KESTREL_BUILD_DIR, "--prefix", prefix_});
        while (install.ReadLine(kLong).has_value()) {
        }
        ASSERT_EQ(install.Wait(kLong), 0) << "cmake --install";
        // The programs find the machine-wide file by themselves, as a user's do.
        unsetenv("KESTREL_SYSTEMREGISTRY");
    }

    void TearDown() override {
        for (const char* program : {"kestrel", "traywatch"}) {
            for (pid_t pid : platform::FindProcessesByExePath(prefix_ + "/bin/" + program)) {
                kill(pid, SIGKILL);
            }
        }
        if (install_) {
            for (pid_t pid : platform::FindProcessesByExePath(install_->ServerProgram())) {
                kill(pid, SIGKILL);
            }
        }
    }

    // The text of an installed file, unpacked when it is gzipped.
    std::string Installed(const std::string& relative) const {
        const std::string path = prefix_ + "/" + relative;
        if (path.size() < 3 || path.compare(path.size() - 3, 3, ".gz") != 0) {
            return testing::ReadFile(path);
        }
        testing::ChildProcess unpack({"/usr/bin/gzip", "-dc", path});
        std::string text;
        while (std::optional<std::string> line = unpack.ReadLine(30000)) {
            text += *line + "\n";
        }
        EXPECT_EQ(unpack.Wait(30000), 0) << path;
        // Without the places where troff may break a long path.
        for (std::size_t mark; (mark = text.find("\\:")) != std::string::npos;) {
            text.erase(mark, 2);
        }
        return text;
    }

    std::string prefix_;
    std::unique_ptr<testing::Installation> install_;
};

// No UPS server for this user: the console names the console's directory that the prefix's
// machine-wide file gives, which it read without being told where it lies.
TEST_F(PrefixInstallTest, TheConsoleReadsThePrefixsMachineWideFile) {
    unsetenv("DISPLAY");  // its notice on standard error, not in a box
    testing::ChildProcess console({prefix_ + "/bin/kestrel"});
    const int status = console.Wait(kLong);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string log = testing::ReadFile(testing::TestRoot() + "/kestrel.err");
    EXPECT_NE(log.find(prefix_ + "/bin, the console's directory, holds no KESTREL.INI"),
              std::string::npos)
        << log;
}

// The server installed, the console named by the prefix's machine-wide file alone: a double
// click on traywatch's icon starts the installed console.
TEST_F(PrefixInstallTest, TraywatchOpensTheConsoleThePrefixsMachineWideFileNames) {
    const uint16_t command = testing::FreeLoopbackPort(SOCK_STREAM);
    const uint16_t alert = testing::FreeLoopbackPort(SOCK_STREAM);
    ASSERT_NE(command, 0);
    ASSERT_NE(alert, 0);
    testing::InstallationOptions options;
    options.computerName = "localhost";
    options.kestrelIni = "[NetWork]\nNETTCPSOCKETADDRESSPOLL=" + std::to_string(command) +
                         "\nNETTCPSOCKETADDRESSALERT=" + std::to_string(alert) +
                         "\n[Communication]\nRpc=No\nIpxSpx=No\n";
    install_ = std::make_unique<testing::Installation>(options);
    fs::copy_file(testing::UpsSimProgram(), install_->ServerProgram());
    setenv("UPSSIM_OPTIONS",
           ("--command-port " + std::to_string(command) + " --alert-port " + std::to_string(alert) +
            " --udp-port -1 --steady --no-stdin")
               .c_str(),
           1);
    const std::string record = install_->Root() + "/tray.log";
    const std::string input = install_->Root() + "/tray.in";
    ASSERT_EQ(mkfifo(input.c_str(), 0600), 0);
    setenv("KESTREL_TRAY_RECORD", record.c_str(), 1);
    setenv("KESTREL_TRAY_INPUT", input.c_str(), 1);
    setenv("KESTREL_TRAYWATCH_POLL_MS", "200", 1);
    testing::ChildProcess traywatch({prefix_ + "/bin/traywatch"});
    ASSERT_TRUE(Eventually(
        [&] { return testing::ReadFile(record).find("On Line") != std::string::npos; }, 60s))
        << testing::ReadFile(record);
    const int fd = open(input.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string click = "DOUBLECLICK\n";
    EXPECT_EQ(write(fd, click.data(), click.size()), static_cast<ssize_t>(click.size()));
    close(fd);
    EXPECT_TRUE(Eventually(
        [&] { return platform::FindProcessByExePath(prefix_ + "/bin/kestrel") != 0; }, 60s))
        << "no console started: " << testing::ReadFile(record);
}

TEST_F(PrefixInstallTest, PagesAndDesktopEntriesNameTheInstalledPaths) {
    for (const char* page : {"kestrel", "traywatch", "kickoff", "appsaver"}) {
        SCOPED_TRACE(page);
        const std::string text = Installed(std::string("share/man/man1/") + page + ".1.gz");
        EXPECT_NE(text.find(prefix_ + "/etc/kestrel/registry.reg"), std::string::npos) << text;
        EXPECT_EQ(text.find(" /etc/kestrel"), std::string::npos) << text;
        EXPECT_EQ(text.find('@'), std::string::npos) << "a path left unfilled: " << text;
    }
    EXPECT_NE(Installed("share/man/man1/appsaver.1.gz").find(prefix_ + "/share/kestrel/bellnote"),
              std::string::npos);
    for (const char* entry : {"kestrel", "kestrel-traywatch"}) {
        SCOPED_TRACE(entry);
        const std::string text = Installed(std::string("share/applications/") + entry + ".desktop");
        const std::string program = std::string(entry) == "kestrel" ? "kestrel" : "traywatch";
        EXPECT_NE(text.find("\nExec=" + prefix_ + "/bin/" + program + "\n"), std::string::npos)
            << text;
        EXPECT_NE(text.find("\nTryExec=" + prefix_ + "/bin/" + program + "\n"), std::string::npos)
            << text;
    }
}

}  // namespace
}  // namespace kestrel
