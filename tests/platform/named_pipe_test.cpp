// Named pipes over SEQPACKET sockets: names, message boundaries, reads that do not fit, busy
// listeners and the wait for an instance, and a shutdown that wakes a blocked read.

#include "platform/lan/named_pipe.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/config/settings.h"
#include "tests/support/mailslot_port.h"
#include "tests/support/test_root.h"
#include "tests/support/watchdog.h"

namespace kestrel::platform {
namespace {

using Clock = std::chrono::steady_clock;
using kestrel::testing::ScopedPlatformKey;

// Truncates to whole milliseconds. The clock is steady, so a change of the system time cannot
// upset the bounds the tests put on the result.
int64_t MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Gives PipeRead a buffer of exactly `capacity` bytes and cuts it to the count reported, so a
// short message comes back without padding. A caller that passes no `error` cannot tell a failed
// read from an empty message.
std::string ReadOne(int fd, std::size_t capacity, int32_t* error = nullptr,
                    int32_t timeoutMs = 2000) {
    std::string buffer(capacity, '\0');
    std::size_t got = 0;
    int32_t result = PipeRead(fd, buffer.data(), capacity, got, timeoutMs);
    if (error != nullptr) {
        *error = result;
    }
    buffer.resize(got);
    return buffer;
}

// The host and the name are upper-cased and both slash styles are accepted. A refused path has no
// host, a host or name containing "..", a space in the host, a share other than PIPE, an empty
// name, or a further separator after the name.
TEST(PipeNameTest, MapsHostAndNameAndRefusesOtherForms) {
    // The mixed case matters: the host "." stands for this computer, and the first row expects
    // "Mine" to arrive as "MINE", upper-cased like a host that is spelled out.
    ScopedPlatformKey computer("COMPUTERNAME", "Mine");
    struct Case {
        const char* path;
        const char* host;  // null: refused
        const char* name;
    };
    const Case cases[] = {
        {R"(\\.\PIPE\SERVRCON)", "MINE", "SERVRCON"},
        {R"(\\server1\pipe\alerts)", "SERVER1", "ALERTS"},
        {"//Server1/Pipe/Alerts", "SERVER1", "ALERTS"},
        {R"(\\..\PIPE\X)", nullptr, nullptr},
        {R"(\\a..b\PIPE\X)", nullptr, nullptr},
        {R"(\\HOST\PIPE\a\b)", nullptr, nullptr},
        {R"(\\HOST\PIPE\..)", nullptr, nullptr},
        {R"(\\HOST\SHARE\X)", nullptr, nullptr},
        {R"(\\HOST\PIPE\)", nullptr, nullptr},
        {R"(\\HO ST\PIPE\X)", nullptr, nullptr},
        {R"(C:\PIPE\X)", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        std::optional<PipeName> parsed = ParsePipeName(c.path);
        // Both functions must agree on a refusal, so that a name the parser rejects never becomes
        // a path on disk.
        if (c.host == nullptr) {
            EXPECT_FALSE(parsed.has_value()) << c.path;
            EXPECT_FALSE(PipeSocketPath(c.path).has_value()) << c.path;
            continue;
        }
        // Fatal, because the next lines dereference the optional.
        ASSERT_TRUE(parsed.has_value()) << c.path;
        EXPECT_EQ(parsed->host, c.host) << c.path;
        EXPECT_EQ(parsed->name, c.name) << c.path;
    }
    // The socket lies at pipe/HOST/NAME under the root directory, in the upper-cased spelling,
    // which is why different cases of one name meet at the same file.
    EXPECT_EQ(PipeSocketPath(R"(\\.\PIPE\SERVRCON)"), RootDirectory() + "/pipe/MINE/SERVRCON");
    // A host of 64 characters is refused, though each of its characters is acceptable.
    EXPECT_FALSE(ParsePipeName("\\\\" + std::string(64, 'A') + "\\PIPE\\X").has_value());
}

TEST(NamedPipeTest, MissingPipeAndOneMessagePerWriteOnSeveralConnections) {
    UniqueFd client;
    // A well-formed name that nobody serves and a name that cannot be parsed give different
    // errors, so a caller can tell an absent server from a bad path.
    EXPECT_EQ(OpenPipe(R"(\\.\PIPE\NOBODY)", client), kErrorFileNotFound);
    EXPECT_EQ(OpenPipe(R"(\\..\PIPE\X)", client), kErrorBadPathName);

    PipeListener listener;
    ASSERT_EQ(listener.Create(R"(\\.\PIPE\SERVRCON)"), 0);
    struct stat info {};
    // Create has made the directory by now. Masking with 0777 drops the file type bits and leaves
    // the permissions: access for the owner and nobody else.
    ASSERT_EQ(stat((RootDirectory() + "/pipe").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // Another case of the name reaches the same pipe; two clients at once.
    UniqueFd first, second;
    ASSERT_EQ(OpenPipe(R"(\\.\pipe\servrcon)", first), 0);
    ASSERT_EQ(OpenPipe(R"(\\.\PIPE\SERVRCON)", second), 0);
    // Both clients are already connected and wait in the listener's queue. They come out in the
    // order they connected, and the reads below rely on that to pair each served end with its
    // client.
    UniqueFd servedFirst = listener.Accept(2000);
    UniqueFd servedSecond = listener.Accept(2000);
    ASSERT_TRUE(servedFirst.Valid());
    ASSERT_TRUE(servedSecond.Valid());

    // Both messages are queued before the first read, and that read has room for 100 bytes. A byte
    // stream could return "onetwo" here; kept boundaries return "one" and then "two".
    ASSERT_EQ(PipeWrite(first.Get(), "one", 3), 0);
    ASSERT_EQ(PipeWrite(first.Get(), "two", 3), 0);
    ASSERT_EQ(PipeWrite(second.Get(), "other", 5), 0);
    EXPECT_EQ(ReadOne(servedFirst.Get(), 100), "one");
    EXPECT_EQ(ReadOne(servedFirst.Get(), 100), "two");
    EXPECT_EQ(ReadOne(servedSecond.Get(), 100), "other");
}

TEST(NamedPipeTest, ReadTakesAMessageWholeOrFailsAndStaysInStep) {
    PipeListener listener;
    ASSERT_EQ(listener.Create(R"(\\.\PIPE\SERVRCON)"), 0);
    UniqueFd client;
    ASSERT_EQ(OpenPipe(R"(\\.\PIPE\SERVRCON)", client), 0);
    UniqueFd served = listener.Accept(2000);
    ASSERT_TRUE(served.Valid());

    // The two sizes lie on either side of the limit: 8192 bytes just fill the read buffer used
    // below, and 8193 are one too many.
    std::string exact(8192, 'x');
    std::string over(8193, 'y');
    // All three messages are queued before the client reads, so the reads show what a failed one
    // leaves behind for the next.
    ASSERT_EQ(PipeWrite(served.Get(), exact.data(), exact.size()), 0);
    ASSERT_EQ(PipeWrite(served.Get(), over.data(), over.size()), 0);
    ASSERT_EQ(PipeWrite(served.Get(), "next", 4), 0);

    // Starts at a value the reads are not expected to give, so the 0 checked below must have been
    // written by the read.
    int32_t error = -1;
    EXPECT_EQ(ReadOne(client.Get(), 8192, &error), exact);
    EXPECT_EQ(error, 0);
    // The buffer holds 8192 bytes: the longer message fails, and nothing of it is left over.
    EXPECT_EQ(ReadOne(client.Get(), 8192, &error), "");
    EXPECT_EQ(error, kErrorMoreData);
    // Had the surplus byte of the long message stayed queued, this read would return "y" instead
    // of "next".
    EXPECT_EQ(ReadOne(client.Get(), 8192, &error), "next");
    EXPECT_EQ(error, 0);

    // A timeout has its own error, distinct from a closed pipe. The lower bound of 150 ms leaves
    // some slack under the 200 ms asked for, yet still catches a read that returns without
    // waiting.
    auto start = Clock::now();
    EXPECT_EQ(ReadOne(client.Get(), 100, &error, 200), "");
    EXPECT_EQ(error, kErrorSemTimeout);
    EXPECT_GE(MillisecondsSince(start), 150);

    // With the other end closed, the read must report a broken pipe instead of success with an
    // empty message; the text alone is "" in both cases.
    served.Reset();
    EXPECT_EQ(ReadOne(client.Get(), 100, &error), "");
    EXPECT_EQ(error, kErrorBrokenPipe);
    EXPECT_EQ(PipeWrite(client.Get(), "late", 4), kErrorBrokenPipe);
}

TEST(NamedPipeTest, ShutdownFromAnotherThreadWakesABlockedRead) {
    testing::Watchdog watchdog(30);
    PipeListener listener;
    ASSERT_EQ(listener.Create(R"(\\.\PIPE\ALERTS)"), 0);
    UniqueFd client;
    ASSERT_EQ(OpenPipe(R"(\\.\PIPE\ALERTS)", client), 0);
    // Kept open to the end of the test: if this end closed, the read would finish because the peer
    // had gone, and the shutdown would prove nothing.
    UniqueFd served = listener.Accept(2000);  // the server stays silent

    int32_t error = 0;
    // The timeout of -1 sets no limit, so the read cannot end by itself and only the shutdown is
    // left to wake it.
    std::thread reader([&] { ReadOne(client.Get(), 100, &error, -1); });
    // Gives the reader time to block inside the read, so that the shutdown meets a waiting call
    // and not one still to come.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto start = Clock::now();
    PipeShutdown(client.Get());
    // Joining first also orders the threads: the reader's write to `error` is complete before it
    // is checked.
    reader.join();
    EXPECT_EQ(error, kErrorBrokenPipe);
    EXPECT_LT(MillisecondsSince(start), 2000);
}

TEST(NamedPipeTest, BusyListenerAndTheWaitForAnInstance) {
    testing::Watchdog watchdog(30);
    PipeListener listener;
    ASSERT_EQ(listener.Create(R"(\\.\PIPE\SERVRCON)"), 0);
    // A busy listener still exists, so opening its pipe fails with a busy error and not with the
    // file-not-found error of a missing pipe.
    listener.SetBusy(true);
    EXPECT_TRUE(listener.Busy());
    UniqueFd client;
    EXPECT_EQ(OpenPipe(R"(\\.\PIPE\SERVRCON)", client), kErrorPipeBusy);

    auto start = Clock::now();
    // Nothing frees the listener during this call, so it has to use up its 300 ms and then report
    // failure.
    EXPECT_FALSE(WaitNamedPipe(R"(\\.\PIPE\SERVRCON)", 300));
    EXPECT_GE(MillisecondsSince(start), 250);

    // Frees the listener about 300 ms into the wait below. That wait may last 5000 ms but must end
    // before 4000, which shows that it noticed the change and did not just run out.
    std::thread freeing([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        listener.SetBusy(false);
    });
    start = Clock::now();
    EXPECT_TRUE(WaitNamedPipe(R"(\\.\PIPE\SERVRCON)", 5000));
    EXPECT_LT(MillisecondsSince(start), 4000);
    // The thread uses `listener` by reference and must have ended before the listener is
    // destroyed.
    freeing.join();
    EXPECT_EQ(OpenPipe(R"(\\.\PIPE\SERVRCON)", client), 0);
    // Waiting for a pipe nobody serves ends at once.
    start = Clock::now();
    EXPECT_FALSE(WaitNamedPipe(R"(\\.\PIPE\NOBODY)", 5000));
    EXPECT_LT(MillisecondsSince(start), 1000);
}

TEST(NamedPipeTest, LiveServerKeepsItsPipeAndADeadOnesSocketIsTakenOver) {
    PipeListener live;
    ASSERT_EQ(live.Create(R"(\\SIM1\PIPE\SERVRCON)"), 0);
    PipeListener other;
    // The first listener is still alive, so a second one for the same name is turned away instead
    // of replacing its socket.
    EXPECT_EQ(other.Create(R"(\\SIM1\PIPE\SERVRCON)"), kErrorAccessDenied);

    // What a killed server leaves: the socket file, with nobody listening.
    std::string path = *PipeSocketPath(R"(\\SIM2\PIPE\SERVRCON)");
    // bind creates no parent directories. Writing a neighbouring file brings them into being while
    // the socket's own path stays free.
    testing::WriteFile(path + ".made", "");  // the directories
    {
        UniqueFd dead(::socket(AF_UNIX, SOCK_SEQPACKET, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        // Bound but never put to listen. Closing the descriptor at the end of the block does not
        // remove the file, so the path remains with nobody behind it.
        ASSERT_EQ(::bind(dead.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    UniqueFd client;
    // The file exists, but a client gets the same answer as for a pipe that was never created.
    EXPECT_EQ(OpenPipe(R"(\\SIM2\PIPE\SERVRCON)", client), kErrorFileNotFound);
    PipeListener taking;
    // The lower-case spelling leads to the same socket path, so Create meets the leftover file and
    // must replace it for the next open to succeed.
    ASSERT_EQ(taking.Create(R"(\\sim2\pipe\servrcon)"), 0);
    EXPECT_EQ(OpenPipe(R"(\\SIM2\PIPE\SERVRCON)", client), 0);
    taking.Close();
    struct stat info {};
    EXPECT_NE(stat(path.c_str(), &info), 0);  // a server that ends removes its socket
}

TEST(NamedPipeTest, PipeSocketsAreTheOwnersAlone) {
    // Whatever the umask lets through, and also where a dead server's socket is taken over.
    mode_t umask_before = ::umask(0);
    std::string leftover = *PipeSocketPath(R"(\\SIM3\PIPE\ALERTS)");
    testing::WriteFile(leftover + ".made", "");
    {
        UniqueFd dead(::socket(AF_UNIX, SOCK_SEQPACKET, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", leftover.c_str());
        ASSERT_EQ(::bind(dead.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    // One pipe with a fresh path and one whose path is occupied by the leftover above, so both
    // ways of creating the socket are checked for their permissions.
    for (const char* pipe : {R"(\\.\PIPE\SERVRCON)", R"(\\SIM3\PIPE\ALERTS)"}) {
        PipeListener listener;
        ASSERT_EQ(listener.Create(pipe), 0) << pipe;
        struct stat info {};
        ASSERT_EQ(stat(listener.SocketPath().c_str(), &info), 0) << pipe;
        EXPECT_TRUE(S_ISSOCK(info.st_mode)) << pipe;
        // With the umask at 0 nothing is masked out for the listener, so 0600 has to come from its
        // own code.
        EXPECT_EQ(info.st_mode & 0777, 0600u) << pipe;
        UniqueFd client;
        EXPECT_EQ(OpenPipe(pipe, client), 0) << pipe;  // the owner still connects
    }
    ::umask(umask_before);
}

}  // namespace
}  // namespace kestrel::platform
