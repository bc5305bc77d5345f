// libwren32.so against the simulated UPS server: attaching, single and group requests, pushed
// values on the library's threads, and the end of a host without its configuration file.

#include <dirent.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/status.h"
#include "tests/support/child_process.h"
#include "tests/support/rerun.h"
#include "tests/wren32/wren32_client_fixture.h"

namespace kestrel {
namespace {

using testing::RecordingObserver;
using testing::Wren32ServerTest;

constexpr int32_t kStatusWord = 210;
constexpr int32_t kUpsName = 21;
constexpr int32_t kModelName = 78;
constexpr int32_t kCommState = 207;
constexpr int32_t kSelectedServer = 7037;

// The threads of this process whose OS name is `name`.
int ThreadsNamed(const std::string& name) {
    int count = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) {
        return -1;
    }
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string line;
        if (std::getline(comm, line) && line == name) {
            ++count;
        }
    }
    closedir(tasks);
    return count;
}

TEST_F(Wren32ServerTest, AttachesThenReadsAndWritesSingleAttributes) {
    if (testing::RunInOwnProcess()) {
        return;  // the library's client, made by the first InitClient, lives as long as the process
    }
    ASSERT_EQ(InitClient(kHost), status::kOk);

    char value[WREN32_VALUE_MAX] = "";
    EXPECT_EQ(NrvGet(kStatusWord, value), status::kOk);
    EXPECT_STREQ(value, "0");
    EXPECT_EQ(NrvGet(kModelName, value), status::kOk);
    EXPECT_STREQ(value, "Osprey 1400");

    EXPECT_EQ(NrvSet(kUpsName, "Heron 2"), status::kOk);
    EXPECT_EQ(server_.Control("get 21"), "ok Heron 2");
    EXPECT_EQ(NrvGet(kUpsName, value), status::kOk);
    EXPECT_STREQ(value, "Heron 2");
}

// A server's text may be longer than any caller's buffer: NrvGet cuts it at the documented
// maximum and never writes past it.
TEST_F(Wren32ServerTest, LongValuesAreCutToTheDocumentedMaximum) {
    if (testing::RunInOwnProcess()) {
        return;  // the library's client, made by the first InitClient, lives as long as the process
    }
    ASSERT_EQ(InitClient(kHost), status::kOk);
    const std::string longText(3 * WREN32_VALUE_MAX, 'v');
    ASSERT_EQ(server_.Control("set 21 " + longText), "ok");

    char buffer[2 * WREN32_VALUE_MAX];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(NrvGet(kUpsName, buffer), status::kOk);
    EXPECT_EQ(std::string(buffer), longText.substr(0, WREN32_VALUE_MAX - 1));
    for (std::size_t i = WREN32_VALUE_MAX; i < sizeof buffer; ++i) {
        ASSERT_EQ(buffer[i], '#') << "written at " << i;
    }

    // A value that fits exactly is not cut.
    const std::string fitting(WREN32_VALUE_MAX - 1, 'f');
    ASSERT_EQ(server_.Control("set 21 " + fitting), "ok");
    EXPECT_EQ(NrvGet(kUpsName, buffer), status::kOk);
    EXPECT_EQ(std::string(buffer), fitting);
}

// A write whose reply could not be read is refused before it is sent, and the connection stays:
// it used to go out, fail with 11 for want of a readable reply, and cost the link.
TEST_F(Wren32ServerTest, AWriteTooLongForItsReplyIsRefusedAndTheLinkStays) {
    if (testing::RunInOwnProcess()) {
        return;  // the library's client, made by the first InitClient, lives as long as the process
    }
    ASSERT_EQ(InitClient(kHost), status::kOk);
    RecordingObserver observer;
    ASSERT_EQ(NrvRegisterEventCallBack(kCommState, &observer), status::kOk);
    struct Case {
        std::size_t length;
        int32_t result;
    };
    for (const Case& c : {Case{65500, status::kOk}, Case{65600, status::kValueTooLong},
                          Case{1 << 20, status::kValueTooLong}}) {
        SCOPED_TRACE(c.length);
        const std::string value(c.length, 'v');
        EXPECT_EQ(NrvSet(kUpsName, value.c_str()), c.result);
        Message group(message_type::kGroupWrite);
        ASSERT_EQ(group.AddItem(std::make_unique<MessageItem>(message_type::kSet, kUpsName, value)),
                  0);
        EXPECT_EQ(NrvSetGroup(&group), c.result);
        char read[WREN32_VALUE_MAX] = "";
        EXPECT_EQ(NrvGet(kStatusWord, read), status::kOk) << "the link went";
    }
    EXPECT_EQ(server_.Control("get 21").size(), 3 + 65500u) << "the value that fits was written";
    EXPECT_EQ(observer.CountOf(kCommState, "381"), 0u);
    EXPECT_EQ(NrvUnRegisterEventCallBack(kCommState, &observer), status::kOk);
}

TEST_F(Wren32ServerTest, GroupReadsFillTheCallersItemsAndGroupWritesReachTheServer) {
    if (testing::RunInOwnProcess()) {
        return;  // the library's client, made by the first InitClient, lives as long as the process
    }
    ASSERT_EQ(InitClient(kHost), status::kOk);

    Message read(message_type::kGroupRead);
    ASSERT_EQ(read.AddItem(std::make_unique<MessageItem>(message_type::kGet, kStatusWord, "0")), 0);
    ASSERT_EQ(read.AddItem(std::make_unique<MessageItem>(message_type::kGet, kModelName, "0")), 0);
    EXPECT_EQ(NrvGetGroup(&read), status::kOk);
    EXPECT_STREQ(read.FindItem(kStatusWord)->Value(), "0");
    EXPECT_STREQ(read.FindItem(kModelName)->Value(), "Osprey 1400");

    Message write(message_type::kSet);
    ASSERT_EQ(write.AddItem(std::make_unique<MessageItem>(message_type::kSet, kUpsName, "Heron 3")),
              0);
    EXPECT_EQ(NrvSetGroup(&write), status::kOk);
    EXPECT_EQ(server_.Control("get 21"), "ok Heron 3");

    EXPECT_EQ(NrvGetGroup(nullptr), status::kBadHeader);
    EXPECT_EQ(NrvSetGroup(nullptr), status::kBadHeader);
}

// Polled and pushed values come on the library's threads, never on the caller's.
TEST_F(Wren32ServerTest, ObserverReceivesTheStatusWordOnTheLibrarysThreads) {
    if (testing::RunInOwnProcess()) {
        return;  // the library's client, made by the first InitClient, lives as long as the process
    }
    ASSERT_EQ(InitClient(kHost), status::kOk);
    RecordingObserver observer;
    ASSERT_EQ(NrvRegisterEventCallBack(kStatusWord, &observer), status::kOk);

    auto any = [](const std::string&) { return true; };
    auto first = observer.WaitFor(kStatusWord, any, std::chrono::seconds(30));
    ASSERT_TRUE(first.has_value()) << "no update of 210";
    EXPECT_EQ(first->value, "0");
    EXPECT_NE(first->thread, std::this_thread::get_id());

    // On battery: the server pushes the new status word.
    ASSERT_EQ(server_.Control("set 210 8"), "ok");
    auto changed = observer.WaitFor(
        kStatusWord, [](const std::string& value) { return value == "8"; },
        std::chrono::seconds(30));
    ASSERT_TRUE(changed.has_value()) << "the changed status word never came";
    EXPECT_NE(changed->thread, std::this_thread::get_id());

    EXPECT_EQ(NrvUnRegisterEventCallBack(kStatusWord, &observer), status::kOk);
    EXPECT_EQ(NrvRegisterEventCallBack(kStatusWord, nullptr), status::kNoRegisterTarget);
    EXPECT_EQ(NrvUnRegisterEventCallBack(kStatusWord, nullptr), status::kNoUnregisterTarget);
}

// The server is lost in two ways, one on each connection: each time the caller hears 207 = 381
// once, requests answer 46, and NrvSet of 7037 attaches again.
TEST_F(Wren32ServerTest, LostServerIsReportedOnceAndNrvSetOf7037AttachesAgain) {
    struct Way {
        const char* name;
        std::vector<std::string> faults;
        bool request;  // a request meets the fault
        std::vector<std::string> cures;
    };
    const Way ways[] = {
        {"command connection closed", {"fault closecmd"}, true, {}},
        {"alert connection closed and refused",
         {"fault refuse", "fault closealert"},
         false,
         {"fault refuse off"}},
    };
    ASSERT_EQ(InitClient(kHost), status::kOk);
    RecordingObserver observer;
    ASSERT_EQ(NrvRegisterEventCallBack(kCommState, &observer), status::kOk);
    std::size_t losses = 0;
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        for (const std::string& fault : way.faults) {
            ASSERT_EQ(server_.Control(fault), "ok");
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        char value[WREN32_VALUE_MAX] = "";
        if (way.request) {
            EXPECT_NE(NrvGet(kStatusWord, value), status::kOk);
        }
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (observer.CountOf(kCommState, "381") == losses &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        ASSERT_EQ(observer.CountOf(kCommState, "381"), ++losses);
        EXPECT_EQ(NrvGet(kStatusWord, value), status::kNotConnected);

        for (const std::string& cure : way.cures) {
            ASSERT_EQ(server_.Control(cure), "ok");
        }
        int32_t attached = status::kConnectFailed;
        for (int attempt = 0; attempt < 50 && attached != status::kOk; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            attached = NrvSet(kSelectedServer, kHost);
        }
        ASSERT_EQ(attached, status::kOk);
        EXPECT_EQ(NrvGet(kStatusWord, value), status::kOk);
        EXPECT_STREQ(value, "0");
    }
    EXPECT_EQ(NrvUnRegisterEventCallBack(kCommState, &observer), status::kOk);
}

// A second InitClient attaches again through the running client instead of starting another,
// and the caller's thread keeps its processor affinity even when the library pins its own.
TEST_F(Wren32ServerTest, SecondInitClientReusesTheRunningClientAndAffinityIsKept) {
    if (testing::RunInOwnProcess()) {
        return;  // the library's client, made by the first InitClient, lives as long as the process
    }
    setenv("KESTREL_PINTHREADS", "1", 1);
    cpu_set_t before;
    ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof before, &before), 0);

    ASSERT_EQ(InitClient(kHost), status::kOk);
    ASSERT_EQ(InitClient(kHost), status::kOk);

    cpu_set_t after;
    ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof after, &after), 0);
    EXPECT_TRUE(CPU_EQUAL(&before, &after)) << "the caller's thread was re-bound";
    EXPECT_EQ(ThreadsNamed("NT Timer Loop"), 1);
    char value[WREN32_VALUE_MAX] = "";
    EXPECT_EQ(NrvGet(kStatusWord, value), status::kOk);
    EXPECT_STREQ(value, "0");
}

// Runs after the library's exit handler (handlers run in reverse order): by then no thread of
// the client may be left to run into the static objects that go next.
void ExitWithThreadsLeft() {
    int left = ThreadsNamed("NT Timer Loop") + ThreadsNamed("NRV UPS Polling") +
               ThreadsNamed("Alert Loop") + ThreadsNamed("NRV TCP Client");
    std::_Exit(left == 0 ? 0 : 10 + left);
}

TEST_F(Wren32ServerTest, ProcessExitStopsTheClientsThreadsFirst) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atexit(ExitWithThreadsLeft);
            if (InitClient(kHost) != status::kOk || ThreadsNamed("NT Timer Loop") != 1) {
                std::_Exit(2);
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(Wren32ServerTest, CallerWrittenInCUsesTheLibrary) {
    testing::ChildProcess client({KESTREL_WREN32_C_CLIENT, kHost, "21", "Heron C"});
    ASSERT_TRUE(client.Started());
    const char* const expected[] = {
        "before 87 untouched", "init 0",       "get 210 0 0", "set 21 0",
        "get 21 0 Heron C",    "register 142",
    };
    for (const char* line : expected) {
        std::optional<std::string> got = client.ReadLine(30000);
        ASSERT_TRUE(got.has_value()) << "no line where \"" << line << "\" was expected";
        EXPECT_EQ(*got, line);
    }
    EXPECT_EQ(client.Wait(30000), 0);
}

// A host that loads the library, attaches and unloads it again, cycle after cycle: each unload
// frees the client and leaves no thread behind. About 75 kB a cycle used to stay on the heap.
TEST_F(Wren32ServerTest, LoadingAttachingAndUnloadingAgainAndAgainLeavesNothingBehind) {
#ifdef KESTREL_WREN32_SANITIZED
    // A sanitizer's allocator keeps the heap to itself, and its runtime does not follow a
    // library that is unloaded while it watched the library's threads.
    GTEST_SKIP() << "measured in the plain build";
#endif
    constexpr int kCycles = 30;
    testing::ChildProcess host(
        {KESTREL_WREN32_DLOPEN_CYCLES, KESTREL_LIBWREN32, kHost, "5", std::to_string(kCycles)});
    ASSERT_TRUE(host.Started());
    std::optional<std::string> line = host.ReadLine(300000);
    ASSERT_TRUE(line.has_value()) << "the host said nothing";
    std::size_t warm = 0;
    std::size_t end = 0;
    int threads = 0;
    ASSERT_EQ(std::sscanf(line->c_str(), "heap %zu %zu threads %d", &warm, &end, &threads), 3)
        << *line;
    EXPECT_EQ(threads, 1) << "threads of the library outlived it";
    // A few kilobytes a cycle at most: what the allocator keeps for itself comes and goes.
    EXPECT_LT(end, warm + kCycles * 4096) << "the heap grew from " << warm << " to " << end;
    EXPECT_EQ(host.Wait(30000), 0);
}

// The library ends its host when KESTREL.INI is missing: callers rely on that.
TEST(Wren32ConfigurationTest, MissingConfigurationFileEndsTheHostWithExitCode1) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing::InstallationOptions options;
    options.kestrelIni.reset();
    testing::Installation install(options);
    EXPECT_EXIT(InitClient("localhost"), ::testing::ExitedWithCode(1),
                "Cannot find configuration file");
}

}  // namespace
}  // namespace kestrel
