/*
 * Runs the current test again as an unprivileged user when this process is root, and reports the
 * child's outcome as this test's. The work goes in one line: name the program and the test,
 * prepare arguments and environment, fork, drop the rights, execute, collect the output up to a
 * deadline, then judge exit code and text. True means that the outcome is recorded and the caller
 * must return; false means that the test body runs here. The child is no longer root, so the same
 * call answers false there.
 */
#include "tests/support/unprivileged.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <vector>

extern char** environ;

namespace kestrel::testing {

namespace {

// Exit codes of the child before it becomes the test program.
constexpr int kCannotDrop = 120;
// Like the code above, outside the 0 and 1 of RUN_ALL_TESTS, so the parent can tell it from a test
// result.
constexpr int kCannotReach = 121;

// Uses the monotonic clock, so setting the system time cannot shift the deadline.
long long NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1'000'000;
}

// GTEST_SKIP returns from the function it is in.
void Skip(const std::string& why) {
    // Only this helper returns, so its callers go on and must return by themselves.
    GTEST_SKIP() << why;
}

}  // namespace

bool RunUnprivileged() {
    if (geteuid() != 0) {
        return false;
    }
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // Outside a running test there is no name to build a filter from.
    if (test == nullptr) {
        return false;
    }
    uid_t uid = 65534;
    gid_t gid = 65534;
    if (const passwd* nobody = getpwnam("nobody")) {
        uid = nobody->pw_uid;
        gid = nobody->pw_gid;
    }
    char exe[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0) {
        Skip("runs as root, and the test program cannot be found to run it as nobody");
        return true;
    }
    exe[length] = '\0';
    std::string filter =
        std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    std::vector<char*> argv = {exe, filter.data(), const_cast<char*>("--gtest_color=no"), nullptr};
    // Everything the child needs is made here: between fork and exec only system calls.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        // Matches at the start only: "TMPDIR=/x" is dropped, "MY_TMPDIR=/x" is kept.
        if (std::string(*entry).rfind("TMPDIR=", 0) != 0) {
            environment.emplace_back(*entry);
        }
    }
    environment.emplace_back("TMPDIR=/tmp");  // the parent's may be closed to nobody
    // Holds pointers into environment, which must not grow or go away before the exec.
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    // Opened here, run from the descriptor: the build tree may lie below a directory that
    // nobody cannot enter (a home directory).
    int program = open(exe, O_RDONLY | O_CLOEXEC);
    if (program < 0) {
        Skip(std::string("runs as root, and cannot open ") + exe);
        return true;
    }
    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0) {
        close(program);
        ADD_FAILURE() << "pipe: " << errno;
        return true;
    }
    pid_t child = fork();
    if (child == 0) {
        dup2(output[1], 1);
        dup2(output[1], 2);
        // The user id goes last, since without root the groups could no longer be changed.
        if (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 ||
            setresuid(uid, uid, uid) != 0) {
            _exit(kCannotDrop);
        }
        fexecve(program, argv.data(), envp.data());
        _exit(kCannotReach);
    }
    close(program);
    // The child must hold the only write end, or the loop below would wait for the deadline
    // instead of the end of the output.
    close(output[1]);
    if (child < 0) {
        close(output[0]);
        ADD_FAILURE() << "fork: " << errno;
        return true;
    }
    std::string text;
    const long long deadline = NowMs() + 100'000;
    bool late = false;
    for (;;) {
        long long left = deadline - NowMs();
        pollfd ready{output[0], POLLIN, 0};
        // When no time is left, poll is skipped and 0 stands for a timeout, so a child that keeps
        // writing cannot hold the loop beyond the deadline.
        int polled = left > 0 ? poll(&ready, 1, static_cast<int>(left)) : 0;
        if (polled < 0 && errno == EINTR) {
            continue;
        }
        if (polled == 0) {
            late = true;
            kill(child, SIGKILL);
            break;
        }
        char chunk[4096];
        ssize_t got = read(output[0], chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        text.append(chunk, static_cast<std::size_t>(got));
    }
    close(output[0]);
    int status = 0;
    // Reaps the child, whether it ended alone or was killed; a signal during the wait only repeats
    // it.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Death by a signal becomes -1, which no exit code can equal.
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (code == kCannotDrop) {
        Skip("runs as root, and cannot become user nobody here (a user namespace?)");
    } else if (code == kCannotReach) {
        Skip(std::string("runs as root, and user nobody may not run ") + exe);
    } else if (late) {
        ADD_FAILURE() << "the test as user nobody did not end within 100 s:\n" << text;
    } else if (code != 0) {
        ADD_FAILURE() << "the test as user nobody failed:\n" << text;
    } else if (text.find("[  SKIPPED ] 1 test") != std::string::npos) {
        Skip("the test as user nobody skipped:\n" + text);
    } else if (text.find("[  PASSED  ] 1 test") == std::string::npos) {
        // Exit code 0 alone does not prove that the test ran, so the line that reports one passed
        // test is required too.
        ADD_FAILURE() << "the test as user nobody did not run and pass:\n" << text;
    }
    return true;
}

}  // namespace kestrel::testing
