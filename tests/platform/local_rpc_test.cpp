// The local RPC run time: bindings, calls over the endpoint socket and the connection a binding
// keeps, the exceptions callers rely on, and the credentials both ends check.

#include "platform/rpc/local_rpc.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/config/settings.h"
#include "tests/support/syscall_filter.h"
#include "tests/support/test_root.h"

namespace kestrel::platform {
namespace {

const RpcInterfaceId kTestInterface = {{0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90, 0xa0,
                                        0xb0, 0xc0, 0xd0, 0xe0, 0xf0, 0x01},
                                       1,
                                       0};

// Thrown code of a call, 0 when it returned.
template <class Call>
uint32_t CodeOf(Call call) {
    try {
        call();
    } catch (const RpcException& e) {
        return e.Code();
    }
    return 0;
}

TEST(RpcBindingTest, ComposesOnlyLocalBindingsToSafeEndpoints) {
    struct Case {
        const char* protocol;
        const char* endpoint;
        uint32_t code;
        const char* binding;
    };
    const Case cases[] = {
        {"ncalrpc", "kestrel", 0, "ncalrpc:[kestrel]"},
        {"ncalrpc", "a.b-c_9", 0, "ncalrpc:[a.b-c_9]"},
        {"ncacn_ip_tcp", "kestrel", rpc_code::kInvalidBinding, ""},
        {"ncalrpc", "", rpc_code::kInvalidBinding, ""},
        {"ncalrpc", "..", rpc_code::kInvalidBinding, ""},
        {"ncalrpc", "../x", rpc_code::kInvalidBinding, ""},
        {"ncalrpc", "a b", rpc_code::kInvalidBinding, ""},
    };
    for (const Case& c : cases) {
        std::string binding = "old";
        EXPECT_EQ(RpcStringBindingCompose(c.protocol, c.endpoint, binding), c.code) << c.endpoint;
        EXPECT_EQ(binding, c.binding);
    }
    auto handle = RpcBindingHandle::FromStringBinding("ncalrpc:[kestrel]");
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->Endpoint(), "kestrel");
    for (const char* bad : {"", "ncalrpc:[]", "ncalrpc:kestrel", "ncalrpc:[../x]", "x:[kestrel]"}) {
        EXPECT_EQ(RpcBindingHandle::FromStringBinding(bad), nullptr) << bad;
    }
    // Making the handle touched nothing: no endpoint is listened to yet.
    EXPECT_FALSE(std::filesystem::exists(RpcDirectory() + "/kestrel"));
}

// A server of three procedures: 0 echoes its argument as a long (its length), 1 answers the
// text (or null for "null"), 2 raises the code its argument names.
class LocalRpcTest : public ::testing::Test {
  protected:
    void SetUp() override {
        handle_ = RpcBindingHandle::FromStringBinding("ncalrpc:[test]");
        ASSERT_NE(handle_, nullptr);
    }
    void TearDown() override {
        unsetenv("KESTREL_RPCSERVERUSER");
        ReloadSettings();
    }

    bool StartServer(std::string* error = nullptr) {
        server_ = std::make_unique<RpcServer>(
            "test", kTestInterface, 3, [this](const RpcRequest& request) {
                {
                    std::lock_guard lock(mutex_);
                    ++calls_;
                    lastPeer_ = request.peer;
                }
                RpcResult result;
                const std::string argument = request.arguments.empty() || !request.arguments[0]
                                                 ? std::string()
                                                 : *request.arguments[0];
                switch (request.procedure) {
                    case 0:
                        result.value = static_cast<int32_t>(argument.size());
                        break;
                    case 1:
                        result.isText = true;
                        if (argument != "null") {
                            result.text = argument;
                        }
                        break;
                    default:
                        throw RpcException(static_cast<uint32_t>(std::stoul(argument)));
                }
                return result;
            });
        return server_->Start(error);
    }
    int Calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    std::unique_ptr<RpcBindingHandle> handle_;
    std::unique_ptr<RpcServer> server_;
    std::mutex mutex_;
    int calls_ = 0;
    RpcPeer lastPeer_;
};

TEST_F(LocalRpcTest, CallsCarryArgumentsAndResultsOfBothKinds) {
    ASSERT_TRUE(StartServer());
    EXPECT_EQ(RpcCall(*handle_, kTestInterface, 0, {"four"}).value, 4);
    RpcResult text = RpcCall(*handle_, kTestInterface, 1, {"a|b\tc"});
    EXPECT_TRUE(text.isText);
    EXPECT_EQ(text.text, "a|b\tc");
    RpcResult none = RpcCall(*handle_, kTestInterface, 1, {"null"});
    EXPECT_TRUE(none.isText);
    EXPECT_FALSE(none.text.has_value());
    std::string large(kRpcMaxText, 'x');
    EXPECT_EQ(RpcCall(*handle_, kTestInterface, 1, {large.c_str()}).text, large);
    EXPECT_EQ(RpcCall(*handle_, kTestInterface, 1, {""}).text, "");
    // The server knows who called.
    EXPECT_EQ(lastPeer_.pid, getpid());
    EXPECT_EQ(lastPeer_.uid, geteuid());
}

TEST_F(LocalRpcTest, FailuresRaiseTheRunTimesCodes) {
    // No server at the endpoint.
    EXPECT_EQ(CodeOf([&] { RpcCall(*handle_, kTestInterface, 0, {"x"}); }),
              rpc_code::kServerUnavailable);
    // A null argument is refused before anything is sent: also without a server.
    EXPECT_EQ(CodeOf([&] { RpcCall(*handle_, kTestInterface, 0, {nullptr}); }),
              rpc_code::kNullReference);
    ASSERT_TRUE(StartServer());
    EXPECT_EQ(CodeOf([&] {
                  RpcCall(*handle_, kTestInterface, 1, {"x", nullptr});
              }),
              rpc_code::kNullReference);
    EXPECT_EQ(Calls(), 0);

    RpcInterfaceId otherId = kTestInterface;
    otherId.uuid[15] ^= 1;
    RpcInterfaceId otherVersion = kTestInterface;
    otherVersion.minor = 1;
    RpcInterfaceId otherMajor = kTestInterface;
    otherMajor.major = 2;
    for (const RpcInterfaceId& wrong : {otherId, otherVersion, otherMajor}) {
        EXPECT_EQ(CodeOf([&] { RpcCall(*handle_, wrong, 0, {"x"}); }), rpc_code::kUnknownInterface);
    }
    EXPECT_EQ(CodeOf([&] { RpcCall(*handle_, kTestInterface, 3, {"x"}); }),
              rpc_code::kProcedureOutOfRange);
    EXPECT_EQ(Calls(), 0);
    // The procedure's own exception comes back as it was raised.
    EXPECT_EQ(CodeOf([&] { RpcCall(*handle_, kTestInterface, 2, {"1745"}); }), 1745u);
    EXPECT_EQ(CodeOf([&] { RpcCall(*handle_, kTestInterface, 2, {"31"}); }), 31u);

    server_->Stop();
    EXPECT_EQ(CodeOf([&] { RpcCall(*handle_, kTestInterface, 0, {"x"}); }),
              rpc_code::kServerUnavailable);
}

TEST_F(LocalRpcTest, ClientTalksOnlyToAServerOfTheExpectedUser) {
    ASSERT_TRUE(StartServer());
    const std::string self = std::to_string(geteuid());
    passwd* entry = getpwuid(geteuid());
    struct Case {
        std::string user;
        uint32_t code;
    };
    std::vector<Case> cases = {
        {"", 0},
        {self, 0},
        {std::to_string(geteuid() + 1), rpc_code::kAccessDenied},
        {"no-such-user-here", rpc_code::kAccessDenied},
    };
    if (entry != nullptr) {
        cases.push_back({entry->pw_name, 0});
    }
    for (const Case& c : cases) {
        setenv("KESTREL_RPCSERVERUSER", c.user.c_str(), 1);
        ReloadSettings();
        int before = Calls();
        EXPECT_EQ(CodeOf([&] { RpcCall(*handle_, kTestInterface, 0, {"x"}); }), c.code) << c.user;
        // A server we do not trust hears nothing of the call.
        EXPECT_EQ(Calls() - before, c.code == 0 ? 1 : 0) << c.user;
    }
}

// The server's user is checked when the connection is made and whenever the setting changes,
// not by asking the system for the client's own user on every call: a child that can no longer
// learn its user (each geteuid fails from then on) still calls over the connection it made,
// and a setting naming another user still ends it.
TEST_F(LocalRpcTest, TheServersUserIsCheckedPerConnectionNotPerCall) {
    ASSERT_TRUE(StartServer());
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        try {
            if (RpcCall(*handle_, kTestInterface, 0, {"one"}).value != 3) {
                _exit(10);
            }
            if (!testing::FilterSystemCall(SYS_geteuid, testing::Filtered::kFails)) {
                _exit(11);
            }
            for (const char* text : {"two", "three", "four!"}) {
                if (RpcCall(*handle_, kTestInterface, 0, {text}).value !=
                    static_cast<int32_t>(std::strlen(text))) {
                    _exit(12);
                }
            }
        } catch (const RpcException&) {
            _exit(13);
        }
        // A number needs no lookup of the client's user.
        setenv("KESTREL_RPCSERVERUSER", std::to_string(getuid() + 1).c_str(), 1);
        ReloadSettings();
        bool refused =
            CodeOf([&] { RpcCall(*handle_, kTestInterface, 0, {"x"}); }) == rpc_code::kAccessDenied;
        _exit(refused ? 0 : 14);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    // 11: no filter on this machine; 13: a call with the filter in place was refused.
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(LocalRpcTest, EndpointIsTheOwnersAloneAndOneServerHoldsIt) {
    ASSERT_TRUE(StartServer());
    struct stat info {};
    ASSERT_EQ(stat(RpcDirectory().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(server_->Path().c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A second server of the endpoint is refused while the first serves it.
    RpcServer second("test", kTestInterface, 3, [](const RpcRequest&) { return RpcResult{}; });
    std::string error;
    EXPECT_FALSE(second.Start(&error));
    EXPECT_NE(error.find("served already"), std::string::npos) << error;
    EXPECT_EQ(RpcCall(*handle_, kTestInterface, 0, {"ab"}).value, 2);
}

TEST_F(LocalRpcTest, SocketLeftByADeadServerIsTakenOver) {
    // What a killed server leaves: the socket file with nobody listening.
    std::string path = RpcDirectory() + "/test";
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
    close(fd);
    ASSERT_TRUE(std::filesystem::exists(path));
    std::string error;
    ASSERT_TRUE(StartServer(&error)) << error;
    EXPECT_EQ(RpcCall(*handle_, kTestInterface, 0, {"abc"}).value, 3);
    // Anything else of that name stays.
    server_.reset();
    testing::WriteFile(path, "not a socket");
    EXPECT_FALSE(StartServer(&error));
}

TEST_F(LocalRpcTest, WorksBelowARootTooLongForASocketPath) {
    std::string deep =
        testing::TestRoot() + "/" + std::string(60, 'd') + "/" + std::string(60, 'e');
    std::filesystem::create_directories(deep);
    setenv("KESTREL_ROOT", deep.c_str(), 1);
    ReloadSettings();
    ASSERT_GT(RpcDirectory().size() + 5, sizeof(sockaddr_un::sun_path));
    std::string error;
    ASSERT_TRUE(StartServer(&error)) << error;
    EXPECT_EQ(RpcCall(*handle_, kTestInterface, 0, {"abcd"}).value, 4);
    server_.reset();
    setenv("KESTREL_ROOT", testing::TestRoot().c_str(), 1);
    ReloadSettings();
}

TEST_F(LocalRpcTest, CallsFromManyThreadsShareNothing) {
    ASSERT_TRUE(StartServer());
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i) {
                std::string text = std::to_string(t) + ":" + std::to_string(i);
                try {
                    if (RpcCall(*handle_, kTestInterface, 1, {text.c_str()}).text != text) {
                        ++wrong;
                    }
                } catch (...) {
                    ++wrong;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(Calls(), 240);
}

TEST_F(LocalRpcTest, ABindingKeepsItsConnectionAndFindsAServerThatCameBack) {
    ASSERT_TRUE(StartServer());
    EXPECT_EQ(RpcCall(*handle_, kTestInterface, 0, {"one"}).value, 3);
    // Nobody can connect any more, but the binding's connection is there already.
    ASSERT_EQ(unlink(server_->Path().c_str()), 0);
    EXPECT_EQ(RpcCall(*handle_, kTestInterface, 0, {"three"}).value, 5);
    EXPECT_EQ(RpcCall(*handle_, kTestInterface, 1, {"text"}).text, "text");
    // A server that went away and came back: the kept connection is dead, and the next call
    // reaches the new server on a new one, without failing.
    server_.reset();
    ASSERT_TRUE(StartServer());
    EXPECT_EQ(RpcCall(*handle_, kTestInterface, 0, {"again"}).value, 5);
    EXPECT_EQ(Calls(), 4);
}

TEST_F(LocalRpcTest, CallsSentTogetherAreAnsweredInOrderEachWithItsOwnException) {
    ASSERT_TRUE(StartServer());
    std::vector<RpcCallSpec> calls = {{0, {"four"}}, {2, {"1745"}}, {1, {"a|b"}},
                                      {1, {"null"}}, {3, {"x"}},    {0, {""}}};
    std::vector<RpcOutcome> outcomes = RpcCallBatch(*handle_, kTestInterface, calls);
    ASSERT_EQ(outcomes.size(), calls.size());
    EXPECT_EQ(outcomes[0].exception, 0u);
    EXPECT_EQ(outcomes[0].result.value, 4);
    EXPECT_EQ(outcomes[1].exception, 1745u);
    EXPECT_EQ(outcomes[2].result.text, "a|b");
    EXPECT_TRUE(outcomes[3].result.isText);
    EXPECT_FALSE(outcomes[3].result.text.has_value());
    EXPECT_EQ(outcomes[4].exception, rpc_code::kProcedureOutOfRange);
    EXPECT_EQ(outcomes[5].exception, 0u);
    EXPECT_EQ(outcomes[5].result.value, 0);
    // A null argument anywhere: nothing is sent.
    int before = Calls();
    calls.push_back({0, {nullptr}});
    EXPECT_EQ(CodeOf([&] { RpcCallBatch(*handle_, kTestInterface, calls); }),
              rpc_code::kNullReference);
    EXPECT_EQ(Calls(), before);
    EXPECT_EQ(RpcCall(*handle_, kTestInterface, 0, {"ab"}).value, 2);
}

// A raw client of the endpoint socket.
int ConnectTo(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    timeval limit{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return fd;
}

TEST_F(LocalRpcTest, WhatIsNoCallIsAnsweredAndClosedWhileOtherClientsAreServed) {
    ASSERT_TRUE(StartServer());
    EXPECT_EQ(RpcCall(*handle_, kTestInterface, 0, {"kept"}).value, 4);
    // Half a call on one connection, garbage on another.
    int half = ConnectTo(server_->Path());
    int garbage = ConnectTo(server_->Path());
    ASSERT_GE(half, 0);
    ASSERT_GE(garbage, 0);
    const char partial[] = "KRPC";
    ASSERT_EQ(send(half, partial, 4, MSG_NOSIGNAL), 4);
    std::string junk(40, 'j');
    ASSERT_EQ(send(garbage, junk.data(), junk.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(junk.size()));
    unsigned char reply[9] = {};
    std::size_t got = 0;
    while (got < sizeof reply) {
        ssize_t n = recv(garbage, reply + got, sizeof reply - got, 0);
        ASSERT_GT(n, 0);
        got += static_cast<std::size_t>(n);
    }
    uint32_t code = uint32_t{reply[0]} | uint32_t{reply[1]} << 8 | uint32_t{reply[2]} << 16 |
                    uint32_t{reply[3]} << 24;
    EXPECT_EQ(code, rpc_code::kBadStubData);
    char more = 0;
    EXPECT_EQ(recv(garbage, &more, 1, 0), 0);  // closed
    // The binding's own connection is served all the while.
    EXPECT_EQ(RpcCall(*handle_, kTestInterface, 0, {"still"}).value, 5);
    close(half);
    close(garbage);
}

}  // namespace
}  // namespace kestrel::platform
