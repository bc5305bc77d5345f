/*
 * Lets several threads, and then two processes, append numbered lines to one small rolling log,
 * and afterwards checks that the surviving lines are whole and in order. Each line can be rebuilt
 * from its writer and number, so a torn or mixed line is found by comparison. The last test shows
 * that the lock belongs to the Open and Close pair, whether or not Open gave a stream.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/locked_file.h"
#include "foundation/rolling_log_file.h"
#include "foundation/status.h"
#include "tests/support/installation.h"
#include "tests/support/test_root.h"

namespace kestrel {
namespace {

// "<writer> <n> " padded with the writer's letter to a fixed length.
std::string Line(char writer, int n) {
    std::string text = std::string(1, writer) + " " + std::to_string(n) + " ";
    return text + std::string(40 - text.size(), writer);
}

// Every line of the log is a whole line of some writer, and each writer's lines come in order.
void ExpectWholeLines(const std::string& content, const std::string& header) {
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(content.compare(0, header.size(), header), 0);
    std::istringstream in(content.substr(header.size()));
    std::string line;
    std::map<char, int> last;
    while (std::getline(in, line)) {
        if (line.empty()) {
            continue;  // the empty record after a fresh header
        }
        ASSERT_EQ(line.size(), 40u) << line;
        char writer = line[0];
        int n = std::stoi(line.substr(2));
        EXPECT_EQ(line, Line(writer, n));
        auto previous = last.find(writer);
        // Numbers may jump, because a roll throws away old lines, but they must never repeat or go
        // back.
        if (previous != last.end()) {
            EXPECT_GT(n, previous->second) << line;
        }
        last[writer] = n;
    }
}

TEST(LockedFileThreadTest, AppendingThreadsNeverInterleave) {
    testing::Installation install;
    std::string path = install.ServerFile("kestrel.err");
    RollingLogFile log(path.c_str(), "at", '\n', "HEADER\n", 4000, 30);
    std::vector<std::thread> writers;
    for (char writer = 'a'; writer < 'a' + 6; ++writer) {
        writers.emplace_back([&log, writer] {
            for (int n = 0; n < 300; ++n) {
                EXPECT_EQ(41, log.Write(Line(writer, n).c_str()));
            }
        });
    }
    for (std::thread& t : writers) {
        t.join();
    }
    // Writing 6 * 300 * 41 = 73800 bytes forces many rolls. The bound allows for one line beyond
    // the maximum.
    EXPECT_LE(log.Size(), 4000 + 41);
    ExpectWholeLines(testing::ReadFile(path), "HEADER\n");
}

TEST(LockedFileThreadTest, TwoProcessesShareOneRollingLog) {
    testing::Installation install;
    std::string path = install.ServerFile("kestrel.err");
    auto write = [&path](char writer) {
        // Built inside the lambda, after the fork, so each process has its own object and the two
        // share nothing but the path.
        RollingLogFile log(path.c_str(), "at", '\n', "HEADER\n", 3000, 30);
        for (int n = 0; n < 400; ++n) {
            EXPECT_EQ(41, log.Write(Line(writer, n).c_str()));
        }
    };
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        write('c');
        // Ends the child without running destructors, so it does not tear down the installation
        // that the parent still uses.
        _exit(0);
    }
    write('p');
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ExpectWholeLines(testing::ReadFile(path), "HEADER\n");
}

TEST(LockedFileThreadTest, CloseReleasesEvenWhenOpenGaveNothing) {
    testing::Installation install;
    LockedFile file(install.ServerFile("KESTREL.INI").c_str(), "rt");
    file.SetStatus(status::kConfigMissing);
    EXPECT_EQ(file.Open("rt"), nullptr);
    std::atomic<bool> opened{false};
    std::thread other([&] {
        // The missing status still holds, so this Open gives null too. What counts is that it
        // waits for the lock, and that it is followed by its own Close.
        file.Open("rt");
        opened = true;
        file.Close();
    });
    // Gives the other thread time to reach Open. If it starts late the check below still passes,
    // so a slow machine cannot fail the test.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(opened);  // still held by this thread
    file.Close();
    other.join();
    EXPECT_TRUE(opened);
}

}  // namespace
}  // namespace kestrel
