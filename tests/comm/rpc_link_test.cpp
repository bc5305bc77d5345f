// The local RPC transport: the binding and its names, the two endpoints, the link's request
// and alert paths against a scripted server, the finder, and the simulated server's RPC front.

#include "comm/rpc_link.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "comm/attribute_codes.h"
#include "comm/finder_factory.h"
#include "comm/link_factory.h"
#include "comm/rpc_finder.h"
#include "foundation/attribute_update.h"
#include "foundation/status.h"
#include "platform/kernel/kernel_object.h"
#include "platform/rpc/kestrel_rpc.h"
#include "sim/upssim/rpc_front.h"
#include "sim/upssim/ups_sim.h"
#include "tests/comm/capture_logger.h"
#include "tests/comm/server_link_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/thread_switches.h"
#include "tests/support/upssim_harness.h"
#include "tests/support/watchdog.h"

namespace kestrel {
namespace {

using Clock = std::chrono::steady_clock;
using platform::KernelEvent;
using platform::KernelMutex;
using platform::OpenMode;
using platform::WaitResult;
using testing::MillisecondsSince;
using testing::Recorder;
using testing::Watchdog;

#if defined(__SANITIZE_THREAD__)
// GTEST_SKIP returns from the function it stands in, so the macro has to come first in a test
// body, before any child process or server is started. The other branch expands to an empty
// expression, which lets the call keep its semicolon.
#define SKIP_UNDER_TSAN() GTEST_SKIP() << "ThreadSanitizer does not model robust mutexes"
#else
#define SKIP_UNDER_TSAN() static_cast<void>(0)
#endif

void SleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The names of the objects in this test's Root.
std::set<std::string> ObjectFiles() {
    std::set<std::string> names;
    // The names go into a set, so two snapshots taken at different times compare equal with ==
    // whatever order the directory listing gives.
    for (const auto& entry : std::filesystem::directory_iterator(platform::ObjectsDirectory())) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// A scripted local server: answers each request from `values` (at once, later or never),
// hands out what the test queues and counts what it is asked.
class ScriptedServer : public platform::kestrel_rpc::Procedures {
  public:
    ScriptedServer()
        : server_(platform::kestrel_rpc::kEndpoint, platform::kestrel_rpc::kInterface,
                  platform::kestrel_rpc::kProcedureCount,
                  platform::kestrel_rpc::MakeDispatch(*this)) {}
    ~ScriptedServer() override {
        // The server is stopped before the joins because SendRequest appends to late_, and growing
        // the vector during the loop would invalidate the iteration. The late threads still use
        // mutex_, response_ and responses_, so they must be joined before those members go.
        server_.Stop();
        for (std::thread& thread : late_) {
            thread.join();
        }
    }

    bool Start() { return server_.Start(); }

    // The events are opened with kOpenExisting, so the client must have made all three before it
    // calls. If one is missing the call answers 0, which the client sees as a refused open. A
    // repeated open replaces the handles, as when a second link uses the same binding.
    int32_t OpenClient(const std::string& name, const platform::RpcPeer&) override {
        std::lock_guard lock(mutex_);
        ++opens;
        request_ =
            KernelEvent::Open(name + "_Request_List_Event", false, false, OpenMode::kOpenExisting);
        response_ =
            KernelEvent::Open(name + "_Response_List_Event", false, false, OpenMode::kOpenExisting);
        alert_ =
            KernelEvent::Open(name + "_Alert_List_Event", false, false, OpenMode::kOpenExisting);
        return request_ && response_ && alert_ ? openAnswer : 0;
    }
    int32_t CloseClient(const std::string&, const platform::RpcPeer&) override {
        std::lock_guard lock(mutex_);
        ++closes;
        return 1;
    }
    // Every request is recorded and accepted with 0, even when `answer` is false. A silent server
    // therefore looks like a successful write, and the client notices only when its wait for the
    // response runs out.
    int32_t SendRequest(const std::string&, const std::string& request,
                        const platform::RpcPeer&) override {
        std::lock_guard lock(mutex_);
        requests.push_back(request);
        if (!answer) {
            return 0;
        }
        // The reply is built from `values` as they stand now, so a test that changes them during
        // the delay does not alter an answer already due.
        std::string reply = testing::ReplyTo(request, values);
        if (answerDelayMs == 0) {
            QueueLocked(reply);
        } else {
            // The thread gets its own copies of the reply and the delay, because both may be gone
            // or changed by the time it runs. It takes the mutex only after sleeping, so the other
            // procedures can be served during the delay.
            late_.emplace_back([this, reply, delay = answerDelayMs] {
                SleepMs(delay);
                std::lock_guard later(mutex_);
                QueueLocked(reply);
            });
        }
        return 0;
    }
    platform::RpcString ReceiveResponse(const std::string&, const platform::RpcPeer&) override {
        std::lock_guard lock(mutex_);
        return Pop(responses_);
    }
    platform::RpcString ReceiveAlert(const std::string&, const platform::RpcPeer&) override {
        std::lock_guard lock(mutex_);
        return Pop(alerts_);
    }
    int32_t AbortRequest(const std::string&, const platform::RpcPeer&) override {
        std::lock_guard lock(mutex_);
        // The call is counted before it may throw, so an abort that ends in an RPC exception still
        // shows up in Aborts().
        ++aborts;
        if (abortRaises) {
            throw platform::RpcException(platform::rpc_code::kCallFailed);
        }
        // Any value other than 0 serves here: it lets a test tell the 0 that the endpoint gives
        // from an answer merely passed on.
        return 5;
    }
    platform::RpcString QueryServer(const std::string&, const platform::RpcPeer&) override {
        return std::nullopt;
    }

    // A response that arrives now, as a late one does: queued and signalled.
    void QueueResponse(const std::string& text) {
        // A client must have opened first, since response_ is null until OpenClient has run. The
        // same holds for alert_ in PushAlerts.
        std::lock_guard lock(mutex_);
        QueueLocked(text);
    }
    // Values pushed in a burst: all queued, then one signal.
    void PushAlerts(const std::vector<std::string>& texts) {
        std::lock_guard lock(mutex_);
        // The mutex is held over the whole loop and the signal, so a ReceiveAlert call from the
        // client cannot get in between and find only part of the burst.
        for (const std::string& text : texts) {
            alerts_.push_back(text);
        }
        (void)alert_->Set();
    }
    // Whether the client set the request event since the last look (the look consumes it).
    bool RequestSignalled() {
        // Before the first OpenClient there is no event, and the answer is simply false.
        std::lock_guard lock(mutex_);
        return request_ && request_->Wait(0) == WaitResult::kSignalled;
    }
    std::vector<std::string> Requests() {
        std::lock_guard lock(mutex_);
        return requests;
    }
    // Runs `change` with the mutex held, which is how tests read and write the public fields while
    // server threads may be using them. The callable must touch the fields directly: calling
    // Aborts(), Requests() or QueueResponse() from it would lock the same non-recursive mutex
    // again.
    template <class F>
    void Change(F change) {
        std::lock_guard lock(mutex_);
        change(*this);
    }
    int Aborts() {
        std::lock_guard lock(mutex_);
        return aborts;
    }

    // Under the mutex (Change).
    std::map<int32_t, std::string> values = {{kCommState, "302"}, {kStatusWord, "8"}};
    // When false, requests are still recorded but no reply is queued and no event is set.
    bool answer = true;
    // With 0 the reply is queued and signalled before SendRequest returns, so it is already there
    // when the client starts to wait. Any other value hands it to a thread in late_.
    int answerDelayMs = 0;
    int32_t openAnswer = 1;
    bool abortRaises = false;
    int opens = 0, closes = 0, aborts = 0;
    std::vector<std::string> requests;

  private:
    // The caller holds mutex_. An empty queue gives nullopt, which is how a client that drains
    // several texts after one signal knows where to stop.
    static platform::RpcString Pop(std::deque<std::string>& queue) {
        if (queue.empty()) {
            return std::nullopt;
        }
        std::string text = std::move(queue.front());
        queue.pop_front();
        return text;
    }
    // The caller holds mutex_. The text is queued before the event is set, so a client woken by
    // the signal finds something to fetch.
    void QueueLocked(const std::string& text) {
        responses_.push_back(text);
        (void)response_->Set();
    }

    std::mutex mutex_;
    std::unique_ptr<KernelEvent> request_, response_, alert_;
    std::deque<std::string> responses_, alerts_;
    std::vector<std::thread> late_;
    // Declared last, so it is built after the mutex, the queues and the events that its dispatch
    // reaches through the procedures, and is destroyed before them.
    platform::RpcServer server_;
};

// Client and server find each other's objects by name alone, so these strings are a contract
// between processes. ScriptedServer::OpenClient spells the event names out for itself, and a
// changed suffix would make it refuse every client.
TEST(RpcNamesTest, ObjectsAreNamedAfterTheClient) {
    const std::string client = RpcBinding::ClientNameFor(1234);
    EXPECT_EQ(client, "Kestrel1234");
    EXPECT_EQ(RpcBinding::StatusMutexName(client), "Kestrel1234_Status_Mutex");
    EXPECT_EQ(RpcLink::EventName(client, RpcLink::kRequestEventSuffix),
              "Kestrel1234_Request_List_Event");
    EXPECT_EQ(RpcLink::EventName(client, RpcLink::kResponseEventSuffix),
              "Kestrel1234_Response_List_Event");
    EXPECT_EQ(RpcLink::EventName(client, RpcLink::kAlertEventSuffix),
              "Kestrel1234_Alert_List_Event");
}

TEST(RpcBindingTest, HoldsItsStatusMutexForItsLife) {
    auto binding = std::make_unique<RpcBinding>();
    ASSERT_TRUE(binding->HasHandle());
    EXPECT_EQ(binding->StringBinding(), "ncalrpc:[kestrel]");
    EXPECT_EQ(binding->ClientName(), "Kestrel" + std::to_string(getpid()));
    EXPECT_TRUE(binding->HoldsStatusMutex());
    auto status = KernelMutex::Open(RpcBinding::StatusMutexName(binding->ClientName()), false,
                                    OpenMode::kOpenExisting);
    ASSERT_NE(status, nullptr);
    // Held by the binding's own thread, not by the thread that made it.
    EXPECT_EQ(status->Wait(0), WaitResult::kTimeout);
    // The test's own handle keeps the mutex reachable after the binding is gone. The wait must
    // then give kSignalled and not kAbandoned, which shows that the binding's thread released the
    // mutex before it ended. The successful wait makes this thread the owner, hence the Release.
    binding.reset();
    EXPECT_EQ(status->Wait(0), WaitResult::kSignalled);
    EXPECT_TRUE(status->Release());
}

TEST(RpcBindingTest, KilledClientLeavesItsMutexAbandonedAndTheServerDropsIt) {
    SKIP_UNDER_TSAN();
    Watchdog watchdog(150);
    testing::UpsSimConfig config;
    config.rpc = true;
    config.udp = false;
    testing::UpsSimServer server(config);
    ASSERT_EQ(server.Start(), "");
    testing::ChildProcess child({RPC_CLIENT_HELPER});
    ASSERT_TRUE(child.Started());
    std::optional<std::string> line = child.ReadLine(10000);
    ASSERT_TRUE(line.has_value());
    // The helper prints "open RESULT NAME". With result 0 the prefix "open 0 " is seven characters
    // long, so for "open 0 Kestrel1234" substr(7) gives "Kestrel1234".
    ASSERT_EQ(line->rfind("open 0 Kestrel", 0), 0u) << *line;
    const std::string name = line->substr(7);
    EXPECT_EQ(server.rpc_front()->Clients(), std::vector<std::string>{name});
    auto status =
        KernelMutex::Open(RpcBinding::StatusMutexName(name), false, OpenMode::kOpenExisting);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->Wait(0), WaitResult::kTimeout);

    child.Kill();
    // The abandonment goes to the first waiter: the server's own watch may see it before the
    // test does, and then releases the mutex. Either way it is free again, not wedged.
    WaitResult after = status->Wait(30000);
    EXPECT_TRUE(after == WaitResult::kAbandoned || after == WaitResult::kSignalled)
        << static_cast<int>(after);
    // A plain signal means that the server's watch met the abandonment first and has already let
    // the mutex go; this wait then took it normally. In the other branch the test met it first,
    // and takes the mutex with a fresh wait before releasing it.
    if (after == WaitResult::kSignalled) {
        EXPECT_TRUE(status->Release());
    } else {
        EXPECT_EQ(status->Wait(0), WaitResult::kSignalled) << "an abandoned mutex is left free";
        EXPECT_TRUE(status->Release());
    }
    auto start = Clock::now();
    // The server drops the dead client from its own watch, at a moment the test does not control,
    // so the list is polled with a generous limit instead of being checked once.
    while (!server.rpc_front()->Clients().empty() && MillisecondsSince(start) < 60000) {
        SleepMs(20);
    }
    EXPECT_TRUE(server.rpc_front()->Clients().empty());
}

// The status mutex's file goes with the client: at a normal end the process's binding is
// destroyed, and what a killed client leaves is removed by the next binding made.
TEST(RpcBindingTest, NoClientLeavesItsStatusMutexBehind) {
    struct Case {
        const char* what;
        bool killed;
    };
    // Both cases use the helper with "process", so the mutex belongs to the binding that the whole
    // process shares, as in the real programs. The cases differ only in how the helper ends.
    for (Case c : {Case{"ended", false}, Case{"killed", true}}) {
        SCOPED_TRACE(c.what);
        testing::ChildProcess child({RPC_CLIENT_HELPER, "process"});
        std::optional<std::string> line = child.ReadLine(20000);
        ASSERT_TRUE(line.has_value());
        // No server runs in this test, so the result in the line is not the 0 of a successful open
        // and its width is not fixed. The name is found by its "Kestrel" prefix and not by a fixed
        // offset.
        const std::string name = line->substr(line->find("Kestrel"));
        const std::string file =
            platform::ObjectsDirectory() + "/" + RpcBinding::StatusMutexName(name) + ".kobj";
        // The file has to exist while the helper is alive; otherwise the last check would pass
        // even if the path were built wrongly.
        ASSERT_EQ(access(file.c_str(), F_OK), 0) << file;
        if (c.killed) {
            child.Kill();  // and reaped
            // Making this binding is the whole step: its construction clears away what the killed
            // helper left. It is not used for any call.
            RpcBinding next;
        } else {
            // Closing the pipe ends the helper's read loop, so it returns from main and its static
            // objects are destroyed in the normal way. Waiting for its exit makes sure that has
            // happened before the file is looked for.
            child.CloseInput();
            ASSERT_TRUE(child.Wait(20000) != -1);
        }
        EXPECT_NE(access(file.c_str(), F_OK), 0) << file << " stayed";
    }
}

TEST(RpcEndpointTest, WithoutABindingHandleNothingIsCalled) {
    // Two ways to end up without a handle: a protocol other than the local one, and a local
    // endpoint name that is not acceptable. With no handle the binding has no client name and
    // holds no status mutex either.
    auto binding = std::make_shared<RpcBinding>("ncacn_ip_tcp", "kestrel");
    EXPECT_FALSE(binding->HasHandle());
    EXPECT_TRUE(binding->ClientName().empty());
    EXPECT_FALSE(binding->HoldsStatusMutex());
    auto invalid = std::make_shared<RpcBinding>("ncalrpc", "../up");
    EXPECT_FALSE(invalid->HasHandle());

    RpcRequestEndpoint request(binding);
    std::string text = "old";
    EXPECT_EQ(request.Open(), status::kNoRpcBinding);
    EXPECT_EQ(request.Write("x"), status::kNoRpcBinding);
    EXPECT_EQ(request.Close(), status::kNoRpcBinding);
    EXPECT_EQ(request.Receive(text), status::kNoRpcBinding);
    EXPECT_EQ(request.Abort(), status::kNoRpcBinding);
    RpcAlertEndpoint alert(binding);
    EXPECT_EQ(alert.Open(), status::kNoRpcBinding);
    EXPECT_EQ(alert.Write("x"), status::kNoRpcBinding);
    EXPECT_EQ(alert.Close(), status::kNoRpcBinding);
    EXPECT_EQ(alert.ReceiveAlert(text), status::kNoRpcBinding);
    uint16_t length = 10;
    char buffer[10];
    // These two give kNotAvailable and not kNoRpcBinding, although the handle is missing here as
    // well. Read also sets the length to 0, so a caller that ignores the status does not take the
    // untouched buffer for data.
    EXPECT_EQ(request.PrepareAddress(), status::kNotAvailable);
    EXPECT_EQ(request.Read(buffer, length, 0), status::kNotAvailable);
    EXPECT_EQ(length, 0);

    // The link fails before it makes any event: there is no name to make them by.
    const std::set<std::string> before = ObjectFiles();
    Recorder owner;
    FinalLink<RpcLink> link(&owner, "LOCALHOST", binding);
    EXPECT_EQ(link.Open(), status::kNoRpcBinding);
    EXPECT_EQ(link.RequestEvent(), nullptr);
    EXPECT_EQ(link.ResponseEvent(), nullptr);
    EXPECT_EQ(link.AlertEvent(), nullptr);
    EXPECT_EQ(ObjectFiles(), before);
}

TEST(RpcEndpointTest, NoServerRefusesQuietly) {
    // The capture starts before the first refused call, so the check of log.Take() at the end
    // covers the endpoints and the link as well as the finder. A machine without a local server is
    // an ordinary case and must not fill the error log.
    testing::CaptureLogger log;
    auto binding = std::make_shared<RpcBinding>();
    RpcRequestEndpoint request(binding);
    std::string text;
    EXPECT_EQ(request.Open(), status::kRpcOpenRefused);
    EXPECT_EQ(request.State(), Endpoint::kClosed);
    EXPECT_EQ(request.Write("x"), status::kWriteFailed);
    EXPECT_EQ(request.Receive(text), status::kReadFailed);
    // Abort reports success even with nobody to talk to, while Close passes the failure on.
    EXPECT_EQ(request.Abort(), 0);
    EXPECT_EQ(request.Close(), status::kRpcCloseRefused);
    RpcAlertEndpoint alert(binding);
    EXPECT_EQ(alert.Open(), 0);  // no call
    EXPECT_EQ(alert.ReceiveAlert(text), status::kReadFailed);

    Recorder owner;
    FinalLink<RpcLink> link(&owner, "LOCALHOST", binding);
    EXPECT_EQ(link.Open(), status::kRpcOpenRefused);

    RpcFinder finder(binding);
    // With a pause of 50 ms, the 300 ms sleep leaves room for several search rounds, so the test
    // also shows that repeated failures stay silent.
    finder.SetPauseMs(50);
    Recorder hosts;
    ASSERT_EQ(finder.Register(kFinderHostFound, &hosts), 0);
    ASSERT_EQ(finder.Start(), 0);
    SleepMs(300);
    EXPECT_EQ(finder.Stop(), 0);
    EXPECT_EQ(finder.HostCount(), 0);
    EXPECT_TRUE(hosts.All().empty());
    EXPECT_EQ(finder.Unregister(kFinderHostFound, &hosts), 0);
    EXPECT_TRUE(log.Take().empty());
    EXPECT_TRUE(owner.All().empty());
}

// Gives each test a running scripted server and a link that is registered but not yet opened, so a
// test can still change the script before the first call. The server is declared first and so
// outlives the link, which calls it when it closes.
class RpcLinkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server_.Start());
        binding_ = std::make_shared<RpcBinding>();
        link_ = std::make_unique<FinalLink<RpcLink>>(&owner_, "LOCALHOST", binding_);
        ASSERT_EQ(link_->Register(kCommState, &owner_), 0);
        ASSERT_EQ(link_->Register(kStatusWord, &owner_), 0);
    }
    void TearDown() override {
        // Some tests destroy the link themselves to check how it ends, so it may already be null
        // here.
        if (link_ != nullptr) {
            (void)link_->Unregister(kCommState, &owner_);
            (void)link_->Unregister(kStatusWord, &owner_);
            link_.reset();
        }
    }
    // A lost server reaches the owner as the value 381 of kCommState. Counting that exact value
    // leaves out other reports of the same attribute, such as 302.
    int Lost() const { return owner_.CountOf(kCommState, "381"); }
    // The link believes the server is back (as a 207=302 would tell it).
    void Recover() {
        // After a missing response the link refuses requests with kLinkBusy. This notification
        // lifts that, so a test can send another request through the same link.
        AttributeUpdate back(kCommState, "302");
        link_->Notify(&back);
    }

    ScriptedServer server_;
    std::shared_ptr<RpcBinding> binding_;
    Recorder owner_;
    std::unique_ptr<FinalLink<RpcLink>> link_;
};

TEST_F(RpcLinkTest, OpensReadsTheStateAndRoundTrips) {
    Watchdog watchdog(30);
    ASSERT_EQ(link_->Open(), 0);
    EXPECT_EQ(link_->LinkState(), kLinkCommunicating);
    ASSERT_NE(link_->RequestEvent(), nullptr);
    EXPECT_EQ(link_->RequestEvent()->Name(), binding_->ClientName() + RpcLink::kRequestEventSuffix);
    EXPECT_EQ(link_->RequestEndpoint()->State(), Endpoint::kOpen);
    // Open sends a request of its own to read the communication state. Looking at the event here
    // also consumes that signal, so the look after Get proves that Get signalled again. The same
    // first request is why two are counted below and Get's own is at index 1.
    EXPECT_TRUE(server_.RequestSignalled());

    std::string value;
    EXPECT_EQ(link_->Get(kStatusWord, value), 0);
    EXPECT_EQ(value, "8");
    EXPECT_TRUE(server_.RequestSignalled());
    ASSERT_EQ(server_.Requests().size(), 2u);
    EXPECT_EQ(testing::RequestCodes(server_.Requests()[1]), std::vector<int32_t>{kStatusWord});
    EXPECT_EQ(Lost(), 0);

    // A server that has lost its UPS.
    server_.Change([](ScriptedServer& s) { s.values[kCommState] = "301"; });
    // The second link shares the binding and so the client name. Its Open still succeeds with the
    // state 301: a server that has lost its UPS can be reached, and only LinkState tells the
    // difference.
    FinalLink<RpcLink> second(&owner_, "LOCALHOST", binding_);
    EXPECT_EQ(second.Open(), 0);
    EXPECT_EQ(second.LinkState(), kLinkNoCommunication);

    // The link lets the server go when it ends.
    link_.reset();
    // Only one close is expected because `second` is still alive at this point and closes after
    // this check, when the test body ends.
    server_.Change([](ScriptedServer& s) { EXPECT_EQ(s.closes, 1); });
}

TEST_F(RpcLinkTest, RefusedOpenFailsTheConnect) {
    server_.Change([](ScriptedServer& s) { s.openAnswer = 0; });
    EXPECT_EQ(link_->Open(), status::kRpcOpenRefused);
    // A refused open is told through the return value alone; the owner gets no loss report for a
    // connection that never existed.
    EXPECT_EQ(Lost(), 0);
}

TEST_F(RpcLinkTest, MissingResponseAbortsAndReportsTheLossOnce) {
    Watchdog watchdog(30);
    ASSERT_EQ(link_->Open(), 0);
    // Three waits of 100 ms make about 300 ms, which is where the lower bound of 290 comes from,
    // with 10 ms left for timer rounding. The server falls silent only after Open, since Open
    // needs an answer itself.
    link_->SetResponseWaitsForTests(3, 100);
    server_.Change([](ScriptedServer& s) { s.answer = false; });
    std::string value;
    auto start = Clock::now();
    EXPECT_EQ(link_->Get(kStatusWord, value), status::kReadFailed);
    int64_t took = MillisecondsSince(start);
    EXPECT_GE(took, 290);
    EXPECT_LT(took, 3000);
    EXPECT_EQ(server_.Aborts(), 1);
    EXPECT_EQ(Lost(), 1);
    EXPECT_TRUE(link_->Busy());
    // Refused from now on, without another report.
    EXPECT_EQ(link_->Get(kStatusWord, value), status::kLinkBusy);
    EXPECT_EQ(Lost(), 1);
}

TEST_F(RpcLinkTest, StoppingLinkEndsAPendingWaitWithoutALossReport) {
    Watchdog watchdog(30);
    ASSERT_EQ(link_->Open(), 0);
    server_.Change([](ScriptedServer& s) { s.answer = false; });
    int32_t result = 0;
    int64_t took = 0;
    std::thread request([&] {
        std::string value;
        auto start = Clock::now();
        result = link_->Get(kStatusWord, value);
        took = MillisecondsSince(start);
    });
    // Gives the other thread time to send its request and settle into the wait, so that Shutdown
    // interrupts a wait in progress. `result` and `took` are written by that thread and may be
    // read only after the join.
    SleepMs(300);
    auto stopped = Clock::now();
    link_->Shutdown();
    request.join();
    EXPECT_EQ(result, status::kReadFailed);
    EXPECT_LT(MillisecondsSince(stopped), 1500);
    EXPECT_LT(took, 2500);
    // The caller gets the same kReadFailed as for a missing response, but a wait ended on purpose
    // must not tell the owner that the server is lost.
    EXPECT_EQ(Lost(), 0);
}

TEST_F(RpcLinkTest, AbortGivesZeroWhateverTheServerDoes) {
    ASSERT_EQ(link_->Open(), 0);
    EXPECT_EQ(link_->RequestEndpoint()->Abort(), 0);  // the server answers 5
    server_.Change([](ScriptedServer& s) { s.abortRaises = true; });
    EXPECT_EQ(link_->RequestEndpoint()->Abort(), 0);
    EXPECT_EQ(server_.Aborts(), 2);
}

TEST_F(RpcLinkTest, NullRequestIsRefusedBeforeAnythingIsSent) {
    ASSERT_EQ(link_->Open(), 0);
    // Open has already sent a request, so the count is compared with what it was before and not
    // with zero.
    const std::size_t before = server_.Requests().size();
    EXPECT_EQ(link_->RequestEndpoint()->Write(nullptr), status::kWriteFailed);
    EXPECT_EQ(server_.Requests().size(), before);
    // With a valid binding the alert endpoint refuses writing as such. Without one the same call
    // gives kNoRpcBinding, so the handle is checked first.
    EXPECT_EQ(link_->AlertEndpoint()->Write("x"), status::kNotAvailable);
}

TEST_F(RpcLinkTest, EverySignalFetchesAllQueuedAlerts) {
    Watchdog watchdog(30);
    ASSERT_EQ(link_->Open(), 0);
    // Two values before the alert thread wakes: one signal for both.
    server_.PushAlerts({testing::Pushed(kStatusWord, "1"), testing::Pushed(kStatusWord, "2")});
    ASSERT_TRUE(owner_.WaitFor(kStatusWord, 2, 3000)) << owner_.ValuesOf(kStatusWord).size();
    EXPECT_EQ(owner_.ValuesOf(kStatusWord), (std::vector<std::string>{"1", "2"}));
    // They came on the alert thread.
    std::vector<Recorder::Seen> seen = owner_.All();
    EXPECT_NE(seen.back().thread, std::this_thread::get_id());
}

// An idle alert thread sleeps until the server signals a pushed value or the link stops: no
// wake-up per second while nothing comes.
TEST_F(RpcLinkTest, TheAlertThreadSleepsUntilASignalOrTheStop) {
    Watchdog watchdog(60);
    ASSERT_EQ(link_->Open(), 0);
    long alerts = -1;
    // The thread names itself only once it runs, so its id is looked for repeatedly. The id is
    // needed to read that one thread's switch count.
    ASSERT_TRUE(testing::Eventually([&] {
        alerts = testing::ThreadNamed("NRV RPC Alert");
        return alerts > 0;
    }));
    // Each time a thread goes to sleep it adds a voluntary switch. A thread that woke every second
    // would add about four during the 4500 ms below, clearly above the two allowed.
    int64_t before = testing::VoluntarySwitchesOf(alerts);
    ASSERT_GE(before, 0);
    SleepMs(4500);
    // Another thread of the test program may cost one or two.
    EXPECT_LE(testing::VoluntarySwitchesOf(alerts) - before, 2);

    // Shows that the quiet thread was waiting and not dead: a single signal still gets a value
    // through.
    server_.PushAlerts({testing::Pushed(kStatusWord, "5")});
    ASSERT_TRUE(owner_.WaitFor(kStatusWord, 1, 5000));
    EXPECT_EQ(owner_.ValuesOf(kStatusWord), std::vector<std::string>{"5"});

    auto start = Clock::now();
    link_.reset();
    // The stop has to wake the sleeping thread. If it waited for a timeout instead, destroying the
    // link would take correspondingly long.
    EXPECT_LT(MillisecondsSince(start), 1000);
}

// More values than the alert thread hands out in one go, and one signal for them all: none
// waits for a signal that does not come.
TEST_F(RpcLinkTest, OneSignalFetchesABurstLargerThanOneCheck) {
    Watchdog watchdog(60);
    ASSERT_EQ(link_->Open(), 0);
    std::vector<std::string> texts;
    std::vector<std::string> values;
    // The count needs more than two full checks. If the limit were 10, there would be 25 values:
    // two full rounds and a rest of 5, all behind a single signal.
    for (int i = 0; i < 2 * AlertPump::kAlertsPerCheck + 5; ++i) {
        values.push_back(std::to_string(i));
        texts.push_back(testing::Pushed(kStatusWord, values.back()));
    }
    server_.PushAlerts(texts);
    ASSERT_TRUE(owner_.WaitFor(kStatusWord, values.size(), 20000))
        << owner_.ValuesOf(kStatusWord).size();
    EXPECT_EQ(owner_.ValuesOf(kStatusWord), values);
}

TEST_F(RpcLinkTest, LateResponseIsNotTakenByTheNextRequest) {
    Watchdog watchdog(30);
    ASSERT_EQ(link_->Open(), 0);
    link_->SetResponseWaitsForTests(3, 100);
    server_.Change([](ScriptedServer& s) { s.answer = false; });
    std::string value;
    ASSERT_EQ(link_->Get(kStatusWord, value), status::kReadFailed);
    // The answer to the request given up arrives after all, queued and signalled.
    const std::string abandoned = server_.Requests().back();
    server_.QueueResponse(testing::ReplyTo(abandoned, {{kStatusWord, "stale"}}));
    Recover();
    // The next request is answered a little later.
    server_.Change([](ScriptedServer& s) {
        s.answer = true;
        // The delay leaves the stale answer alone in the queue, with its event set, when the next
        // request is made. A link that took whatever came first would return "stale".
        s.answerDelayMs = 150;
        s.values[kStatusWord] = "fresh";
    });
    // Twenty waits of 100 ms allow about two seconds, well beyond the 150 ms the answer takes, so
    // a slow machine does not turn this into a missing response.
    link_->SetResponseWaitsForTests(20, 100);
    EXPECT_EQ(link_->Get(kStatusWord, value), 0);
    EXPECT_EQ(value, "fresh");
}

// ---- against the simulated server

class RpcUpsSimTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::UpsSimConfig config;
        config.rpc = true;
        config.udp = false;
        config.hostName = "osprey";
        config.computerName = "OSPREY";
        server_ = std::make_unique<testing::UpsSimServer>(config);
        ASSERT_EQ(server_->Start(), "");
        binding_ = std::make_shared<RpcBinding>();
        // These tests mostly call the front directly, without a link that would make the events,
        // so the fixture creates them under the names the server expects. The order of the list
        // fixes the indexes used below: 1 is the response event and 2 the alert event.
        for (const char* suffix : {RpcLink::kRequestEventSuffix, RpcLink::kResponseEventSuffix,
                                   RpcLink::kAlertEventSuffix}) {
            events_.push_back(KernelEvent::Open(RpcLink::EventName(binding_->ClientName(), suffix),
                                                false, false, OpenMode::kCreateOrOpen));
        }
        // The client name carries this process's id, and the front compares the caller's id with
        // it. self_ therefore stands for the rightful caller.
        self_.pid = getpid();
    }
    // Gives the encoded text of a get for one attribute, in the form SendRequest takes, so that a
    // test can play the client without a link.
    std::string Request(int32_t code) {
        Message message(message_type::kGet);
        (void)message.AddItem(std::make_unique<MessageItem>(message_type::kGet, code, ""));
        EXPECT_EQ(codec_.Encode(&message), 0);
        return message.FirstTransaction()->RequestText();
    }
    sim::RpcFront& Front() { return *server_->rpc_front(); }

    std::unique_ptr<testing::UpsSimServer> server_;
    std::shared_ptr<RpcBinding> binding_;
    std::vector<std::unique_ptr<KernelEvent>> events_;  // request, response, alert
    platform::RpcPeer self_;
    WrenCodec codec_;
};

TEST_F(RpcUpsSimTest, ServerClearsAClientsResponsesOnOpenAndAbort) {
    Watchdog watchdog(30);
    const std::string name = binding_->ClientName();
    ASSERT_EQ(Front().OpenClient(name, self_), 1);
    ASSERT_EQ(Front().SendRequest(name, Request(kStatusWord), self_), 0);
    EXPECT_EQ(events_[1]->Wait(0), WaitResult::kSignalled);
    // Opened again: the earlier session's answer is gone.
    ASSERT_EQ(Front().OpenClient(name, self_), 1);
    EXPECT_FALSE(Front().ReceiveResponse(name, self_).has_value());

    ASSERT_EQ(Front().SendRequest(name, Request(kStatusWord), self_), 0);
    EXPECT_EQ(Front().AbortRequest(name, self_), 1);
    EXPECT_FALSE(Front().ReceiveResponse(name, self_).has_value());

    // An answer still due when the client gives up never arrives.
    ASSERT_EQ(server_->Control("fault slow 200"), "ok");
    ASSERT_EQ(Front().SendRequest(name, Request(kStatusWord), self_), 0);
    EXPECT_EQ(Front().AbortRequest(name, self_), 1);
    // The wait is longer than the 200 ms delay, so an empty queue means that the answer was
    // dropped and is not merely late. The request after it runs under the same delay and is
    // answered, which rules out a server that has stopped answering.
    SleepMs(500);
    EXPECT_FALSE(Front().ReceiveResponse(name, self_).has_value());
    // Not given up: it comes.
    ASSERT_EQ(Front().SendRequest(name, Request(kStatusWord), self_), 0);
    EXPECT_EQ(events_[1]->Wait(3000), WaitResult::kSignalled);
    EXPECT_TRUE(Front().ReceiveResponse(name, self_).has_value());
}

TEST_F(RpcUpsSimTest, ServerServesANameOnlyToItsOwnProcess) {
    const std::string name = binding_->ClientName();
    platform::RpcPeer other = self_;
    // One more than the real id is enough: the name stays valid and only the caller no longer
    // matches it.
    other.pid = self_.pid + 1;
    EXPECT_EQ(Front().OpenClient(name, other), 0);
    ASSERT_EQ(Front().OpenClient(name, self_), 1);
    ASSERT_EQ(Front().SendRequest(name, Request(kStatusWord), self_), 0);
    // Another process naming this client learns nothing and changes nothing.
    EXPECT_NE(Front().SendRequest(name, Request(kStatusWord), other), 0);
    EXPECT_FALSE(Front().ReceiveResponse(name, other).has_value());
    EXPECT_EQ(Front().AbortRequest(name, other), 0);
    EXPECT_EQ(Front().CloseClient(name, other), 0);
    // The answer to the rightful client's request is still there, so the stranger's calls neither
    // fetched nor cleared it.
    EXPECT_TRUE(Front().ReceiveResponse(name, self_).has_value());
    // Over the wire the kernel names the caller: a guessed name gets nothing.
    auto handle = platform::RpcBindingHandle::FromStringBinding("ncalrpc:[kestrel]");
    EXPECT_EQ(platform::kestrel_rpc::RpcOpenClient(*handle, "Kestrel1"), 0);
    EXPECT_FALSE(platform::kestrel_rpc::RpcReceiveAlert(*handle, "Kestrel1").has_value());
    // A client whose status mutex nobody holds is refused.
    EXPECT_EQ(Front().OpenClient("Kestrel" + std::to_string(self_.pid + 7),
                                 [&] {
                                     // The peer's id is made to match the name, so the call passes
                                     // the check of the caller and is refused for the missing
                                     // status mutex alone.
                                     platform::RpcPeer p = self_;
                                     p.pid = self_.pid + 7;
                                     return p;
                                 }()),
              0);
    EXPECT_EQ(Front().CloseClient(name, self_), 1);
    EXPECT_TRUE(Front().Clients().empty());
}

TEST_F(RpcUpsSimTest, ServerQueuesPushedValuesAndSignalsThem) {
    const std::string name = binding_->ClientName();
    ASSERT_EQ(Front().OpenClient(name, self_), 1);
    ASSERT_EQ(server_->Control("push 210 77"), "ok");
    ASSERT_EQ(server_->Control("push 210 78"), "ok");
    // The server hands its alerts out one by one: the event may come with the first before the
    // second is queued, so the client takes what is there after each signal.
    std::vector<std::string> alerts;
    auto start = Clock::now();
    while (alerts.size() < 2 && MillisecondsSince(start) < 3000) {
        if (events_[2]->Wait(100) != WaitResult::kSignalled) {
            continue;
        }
        // Takes everything queued, since two pushes may share one signal. The loop ends at the
        // first nullopt; the outer loop waits again if the second value has not come yet.
        while (platform::RpcString alert = Front().ReceiveAlert(name, self_)) {
            alerts.push_back(*alert);
        }
    }
    ASSERT_EQ(alerts.size(), 2U);
    EXPECT_NE(alerts[0].find("210~77"), std::string::npos) << alerts[0];
    EXPECT_NE(alerts[1].find("210~78"), std::string::npos) << alerts[1];
    EXPECT_FALSE(Front().ReceiveAlert(name, self_).has_value());
}

// The OS names of this process's threads.
std::vector<std::string> ThreadNames() {
    std::vector<std::string> names;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        // Linux keeps each thread's name in this file, cut to 15 characters; the names looked for
        // here are shorter. If a thread ends between the listing and the read, an empty name is
        // added, which matches nothing that is searched for.
        std::ifstream in(task.path() / "comm");
        std::string name;
        std::getline(in, name);
        names.push_back(name);
    }
    return names;
}

// Whether a thread of this process is named `name` within `ms`: a thread names itself once it
// runs, which on a busy machine can come well after the link has started it.
bool WaitForThreadNamed(const std::string& name, int32_t ms) {
    auto start = Clock::now();
    for (;;) {
        std::vector<std::string> threads = ThreadNames();
        // The names are checked before the time, so even a limit of 0 gets one full look.
        if (std::find(threads.begin(), threads.end(), name) != threads.end()) {
            return true;
        }
        if (MillisecondsSince(start) >= ms) {
            return false;
        }
        SleepMs(20);
    }
}

TEST_F(RpcUpsSimTest, LinkPollsPushesAndAnswersThroughTheServer) {
    Watchdog watchdog(60);
    Recorder owner;
    auto link = std::make_unique<FinalLink<RpcLink>>(&owner, "OSPREY", binding_);
    ASSERT_EQ(link->Register(kCommState, &owner), 0);
    ASSERT_EQ(link->Register(kStatusWord, &owner), 0);
    ASSERT_EQ(link->Open(), 0);
    EXPECT_EQ(link->LinkState(), kLinkCommunicating);
    EXPECT_EQ(Front().Clients(), std::vector<std::string>{binding_->ClientName()});

    (void)link->Kick();
    ASSERT_TRUE(owner.WaitFor(kStatusWord, 1, 5000));
    EXPECT_EQ(owner.ValuesOf(kStatusWord).front(), server_->core()->Value(kStatusWord));
    EXPECT_TRUE(WaitForThreadNamed("NRV RPC Poll", 30000));
    EXPECT_TRUE(WaitForThreadNamed("NRV RPC Alert", 30000));

    ASSERT_EQ(server_->Control("push 210 77"), "ok");
    auto start = Clock::now();
    // Waits for the value 77 and not for a number of reports, because polling can report the
    // status word as well and would satisfy a plain count too early.
    while (owner.CountOf(kStatusWord, "77") == 0 && MillisecondsSince(start) < 30000) {
        SleepMs(20);
    }
    EXPECT_EQ(owner.CountOf(kStatusWord, "77"), 1);

    std::string value;
    EXPECT_EQ(link->Get(6, value), 0);
    EXPECT_EQ(value, server_->core()->Value(6));
    EXPECT_EQ(link->Set(9, "123.4"), 0);
    EXPECT_EQ(server_->core()->Value(9), "123.4");
    EXPECT_EQ(owner.CountOf(kCommState, "381"), 0);

    (void)link->Unregister(kCommState, &owner);
    (void)link->Unregister(kStatusWord, &owner);
    link.reset();
    // The list is checked at once, without polling: the link has told the server goodbye by the
    // time its destructor returns.
    EXPECT_TRUE(Front().Clients().empty());
}

TEST_F(RpcUpsSimTest, FinderFindsTheLocalServer) {
    Watchdog watchdog(30);
    testing::CaptureLogger log;
    RpcFinder finder(binding_);
    finder.SetPauseMs(100);
    Recorder hosts;
    ASSERT_EQ(finder.Register(kFinderHostFound, &hosts), 0);
    ASSERT_EQ(finder.Start(), 0);
    EXPECT_TRUE(hosts.WaitFor(kFinderHostFound, 1, 5000));
    // With a pause of 100 ms this leaves time for further rounds after the first find, so a host
    // reported twice would show up in the count.
    SleepMs(300);
    EXPECT_EQ(finder.Stop(), 0);
    EXPECT_EQ(hosts.All().size(), 1u);  // found again and again, reported once
    std::shared_ptr<HostList> list = finder.Hosts();
    ASSERT_EQ(finder.HostCount(), 1);
    std::unique_ptr<HostInfo> host = finder.FindHost("OSPREY");
    ASSERT_NE(host, nullptr);
    EXPECT_STREQ(host->GetTransport(), "LOCAL");
    EXPECT_STREQ(host->GetAddress(), "LOCAL");
    EXPECT_STREQ(host->GetAccess(), "Granted");
    EXPECT_EQ(finder.Unregister(kFinderHostFound, &hosts), 0);
    EXPECT_TRUE(log.Take().empty());
}

TEST(RpcFactoryTest, FactoriesMakeTheLocalTransport) {
    EXPECT_TRUE(DefaultFinderFactory().Has("LOCAL"));
    // The lower-case name finds the same entry that Has saw under "LOCAL", so the lookup does not
    // depend on case.
    std::unique_ptr<UpsServerFinder> finder = DefaultFinderFactory().Make("local");
    EXPECT_NE(dynamic_cast<RpcFinder*>(finder.get()), nullptr);
    finder.reset();

    EXPECT_TRUE(LinkFactory::Default().Has("LOCAL"));
    HostInfo host("OSPREY");
    host.SetTransport("LOCAL");
    Recorder owner;
    std::shared_ptr<ServerLink> link;
    // The link is made but not opened, so no server is needed here.
    ASSERT_EQ(LinkFactory::Default().CreateLink(&host, &owner, link), 0);
    auto* rpc = dynamic_cast<RpcLink*>(link.get());
    ASSERT_NE(rpc, nullptr);
    EXPECT_EQ(rpc->HostName(), "OSPREY");
    // Links from the factory share the process's single binding, and with it one client name and
    // one status mutex, instead of each making its own.
    EXPECT_EQ(rpc->Binding(), RpcBinding::Process());
}

}  // namespace
}  // namespace kestrel
