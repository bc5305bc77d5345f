/*
 * Runs the current test a second time in a child process and turns the child's exit code and
 * output into a failure, a skip or a silent pass here. The two public functions decide whether a
 * rerun is needed; Rerun then forks, changes user if asked, executes the same program with a
 * filter for one test and reads its output through a pipe. The child's test makes the same call
 * again, but there the condition no longer holds (it is not root, or has one test to run), so the
 * body runs and nothing forks twice.
 */
#include "tests/support/rerun.h"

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
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace kestrel::testing {

namespace {

// Exit codes of the child before it becomes the test program.
constexpr int kCannotDrop = 120;
// Both codes differ from 0 and 1, which RUN_ALL_TESTS returns, so a child that never started is
// told from a failed test.
constexpr int kCannotRun = 121;

struct User {
    uid_t uid;
    gid_t gid;
};

long long NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1'000'000;
}

// GTEST_SKIP returns from the function it is in.
void Skip(const std::string& why) {
    GTEST_SKIP() << why;
}

// Runs this program with a filter for the current test only, as `user` when one is given, and
// reports its result as this test's.
void Rerun(const std::optional<User>& user, const char* who) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    char exe[PATH_MAX];
    // readlink writes no terminator, so one byte is held back for it.
    ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (test == nullptr || length <= 0) {
        ADD_FAILURE() << "the test program cannot be found to run the test " << who;
        return;
    }
    exe[length] = '\0';
    std::string filter =
        std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    std::vector<char*> argv = {exe, filter.data(), const_cast<char*>("--gtest_color=no"), nullptr};
    // Everything the child needs is made here: between fork and exec only system calls.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!user || std::string(*entry).rfind("TMPDIR=", 0) != 0) {
            environment.emplace_back(*entry);
        }
    }
    if (user) {
        environment.emplace_back("TMPDIR=/tmp");  // the parent's may be closed to nobody
    }
    // Filled only once environment is complete: another emplace_back could move the strings and
    // leave these pointers dangling.
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    // Opened here, run from the descriptor: the build tree may lie below a directory that
    // nobody cannot enter (a home directory).
    int program = open(exe, O_RDONLY | O_CLOEXEC);
    int output[2];
    if (program < 0 || pipe2(output, O_CLOEXEC) != 0) {
        if (program >= 0) {
            close(program);
        }
        ADD_FAILURE() << "cannot start " << exe << ": " << errno;
        return;
    }
    pid_t child = fork();
    if (child == 0) {
        // The copies on 1 and 2 lack the close-on-exec flag, so they outlive fexecve while the
        // original pipe ends close.
        dup2(output[1], 1);
        dup2(output[1], 2);
        // Groups go first: once the user id is dropped, the process may no longer change them.
        // Setting the saved ids too leaves no way back to root.
        if (user &&
            (setgroups(0, nullptr) != 0 || setresgid(user->gid, user->gid, user->gid) != 0 ||
             setresuid(user->uid, user->uid, user->uid) != 0)) {
            _exit(kCannotDrop);
        }
        fexecve(program, argv.data(), envp.data());
        _exit(kCannotRun);
    }
    close(program);
    // While the parent held this end open, read would never report the end of the output.
    close(output[1]);
    if (child < 0) {
        close(output[0]);
        ADD_FAILURE() << "fork: " << errno;
        return;
    }
    std::string text;
    const long long deadline = NowMs() + 100'000;
    bool late = false;
    for (;;) {
        long long left = deadline - NowMs();
        pollfd ready{output[0], POLLIN, 0};
        // With 30,250 ms used, poll waits at most 69,750 ms more; at 0 or below it is not called
        // and the 0 counts as a timeout.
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
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal gives -1. That includes the one killed above, so late is tested
    // before the general failure.
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (code == kCannotDrop) {
        Skip("runs as root, and cannot become user nobody here (a user namespace?)");
    } else if (code == kCannotRun) {
        Skip(std::string("the test ") + who + " may not run " + exe);
    } else if (late) {
        ADD_FAILURE() << "the test " << who << " did not end within 100 s:\n" << text;
    } else if (code != 0) {
        ADD_FAILURE() << "the test " << who << " failed:\n" << text;
    } else if (text.find("[  SKIPPED ] 1 test") != std::string::npos) {
        // A skipped test also exits with 0, so only the text tells it from a pass.
        Skip("the test " + std::string(who) + " skipped:\n" + text);
    } else if (text.find("[  PASSED  ] 1 test") == std::string::npos) {
        ADD_FAILURE() << "the test " << who << " did not run and pass:\n" << text;
    }
}

}  // namespace

bool RunUnprivileged() {
    if (geteuid() != 0) {
        return false;
    }
    User nobody{65534, 65534};
    if (const passwd* entry = getpwnam("nobody")) {
        nobody = User{entry->pw_uid, entry->pw_gid};
    }
    Rerun(nobody, "as user nobody");
    return true;
}

bool RunInOwnProcess() {
    // The count is taken after filtering, so the child, started with a filter for one test, gets 1
    // and answers false.
    if (::testing::UnitTest::GetInstance()->test_to_run_count() <= 1) {
        return false;
    }
    Rerun(std::nullopt, "in a process of its own");
    return true;
}

}  // namespace kestrel::testing
