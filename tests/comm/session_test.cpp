/*
 * Checks how a session attaches to a host, carries registrations from link to link and lets go of
 * a lost connection, all without a network. A test lists hosts in the rig, Connect has the factory
 * make a FakeLink, and values pushed into that link travel through the session to a Recorder. The
 * LinkLog is shared by the links of a rig and outlives them, so a test can still ask how and on
 * which thread a link ended. A loss report becomes a timer entry first, and nothing fires it until
 * the test does, on a thread of its choosing. Observers must leave the session before they are
 * destroyed.
 */
#include "comm/session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comm/link_factory.h"
#include "foundation/status.h"
#include "foundation/timed_update.h"
#include "tests/comm/session_fixture.h"

namespace kestrel {
namespace {

using testing::FakeLink;
using testing::ManualTimer;
using testing::Recorder;
using testing::SessionRig;

// ---- Connect

class SessionConnectTest : public ::testing::Test {
  protected:
    void SetUp() override {
        rig_.hosts.Add("OSPREY", "grant", "TCP");
        rig_.hosts.Add("PIPEHOST", "grant", "nmp");
        rig_.hosts.Add("DENIED1", "deny", "TCP");
        rig_.hosts.Add("ups2", "Grant", "LOCAL");
        rig_.hosts.Add("BADTRANS", "grant", "XYZ");
        auto& resolver = rig_.resolver;
        resolver.names = {{"127.1.1.2", "ups2.lan"},
                          {"127.0.0.1", "localhost"},
                          {"127.1.1.3", "averyveryverylongname.example.lan"},
                          {"127.1.1.4", "unlisted.lan"},
                          {"127.1.1.5", "nogrant.lan"}};
        resolver.addresses = {{"ups1.lan", "127.2.0.1"},         {"ups1", "127.2.0.1"},
                              {"split.lan", "127.2.0.2"},        {"split", "127.2.0.3"},
                              {"fqdn.example.lan", "127.2.0.4"}, {"closed", "127.2.0.5"}};
        resolver.granted = {"localhost", "unlisted", "averyveryverylongname", "ups1.lan", "closed"};
        session_ = rig_.Make(&timer_);
    }

    // The session keeps pointers to the timer and into the rig. Members are destroyed in reverse
    // order, so session_ has to stay declared after both.
    ManualTimer timer_;
    SessionRig rig_;
    std::unique_ptr<Session> session_;
};

// Every row starts from a good attach to OSPREY and then tries its own name. The rows split
// failures in two: one found before a link is made (no name, failed lookup, access refused) keeps
// the old link, while a transport the factory refuses or a link that fails to open leaves the
// session with no link.
TEST_F(SessionConnectTest, OutcomeTable) {
    struct Row {
        const char* name;
        int32_t protocols;
        int32_t openResult;
        int32_t result;
        const char* kind;  // empty: no link afterwards
        const char* linkHost;
        const char* address;
        const char* nameAfter;
        bool oldSurvives;
    };
    const int32_t tcp = kProtocolTcp | kProtocolUdp;
    const Row rows[] = {
        {"OSPREY", tcp, 0, 0, "TCP", "OSPREY", "127.0.0.9", "OSPREY", false},
        {"osprey", tcp, 0, 0, "TCP", "OSPREY", "127.0.0.9", "osprey", false},
        {"PIPEHOST", tcp, 0, 0, "NMP", "PIPEHOST", "127.0.0.9", "PIPEHOST", false},
        {"DENIED1", tcp, 0, status::kNotConnected, "TCP", "OSPREY", "", "DENIED1", true},
        {"BADTRANS", tcp, 0, status::kUnknownCode, "", "", "", "BADTRANS", false},
        // A dotted address becomes the first label of its name; that label is listed.
        {"127.1.1.2", tcp, 0, 0, "LOC", "ups2", "127.0.0.9", "ups2", false},
        {"127.0.0.1", tcp, 0, 0, "TCP", "localhost", "127.0.0.1", "localhost", false},
        // The label is longer than the text given: the text stays, the record takes the label.
        {"127.1.1.3", tcp, 0, 0, "TCP", "averyveryverylongname", "127.1.1.3", "127.1.1.3", false},
        {"127.1.1.4", tcp, 0, 0, "TCP", "unlisted", "127.1.1.4", "unlisted", false},
        {"127.1.1.9", tcp, 0, status::kHostLookupFailed, "TCP", "OSPREY", "", "127.1.1.9", true},
        {"127.1.1.5", tcp, 0, status::kNotConnected, "TCP", "OSPREY", "", "127.1.1.5", true},
        {"ups1.lan", tcp, 0, 0, "TCP", "ups1.lan", "127.2.0.1", "ups1.lan", false},
        {"ups1.lan", kProtocolUdp, 0, status::kUnknownCode, "", "", "", "ups1.lan", false},
        // Names that do not resolve, or whose first label is another host, fail; they never
        // attach the local server instead.
        {"split.lan", tcp, 0, status::kAddressLookupFailed, "TCP", "OSPREY", "", "split.lan", true},
        {"fqdn.example.lan", tcp, 0, status::kHostLookupFailed, "TCP", "OSPREY", "",
         "fqdn.example.lan", true},
        {"nowhere", tcp, 0, status::kHostLookupFailed, "TCP", "OSPREY", "", "nowhere", true},
        {"", tcp, 0, status::kNoHostName, "TCP", "OSPREY", "", "", true},
        {"../etc", tcp, 0, status::kHostLookupFailed, "TCP", "OSPREY", "", "../etc", true},
        {"a\\b", tcp, 0, status::kHostLookupFailed, "TCP", "OSPREY", "", "a\\b", true},
        {"closed", tcp, status::kConnectFailed, status::kConnectFailed, "", "", "", "closed",
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string first = "OSPREY";
        // The row before may have left a failing open result or a narrower protocol mask behind.
        // After the row that allows only UDP, for instance, the attach to OSPREY would be refused
        // if the mask were not put back.
        rig_.log->openResult = 0;
        rig_.mask->store(kProtocolTcp | kProtocolUdp);
        ASSERT_EQ(session_->Connect(first), 0);
        // The log only grows, so the newest record belongs to the link just made. Its index stays
        // valid after the link is gone.
        std::size_t oldIndex = rig_.log->Count() - 1;

        rig_.log->openResult = row.openResult;
        rig_.mask->store(row.protocols);
        std::string name = row.name;
        EXPECT_EQ(session_->Connect(name), row.result);
        EXPECT_EQ(name, row.nameAfter);

        // This reference ends with the loop body. Kept any longer, it would hold the link alive
        // through the next row's Connect, and the check that the old link was destroyed would
        // fail.
        std::shared_ptr<ServerLink> link = session_->Link();
        EXPECT_EQ(rig_.log->Get(oldIndex).destroyed, !row.oldSurvives);
        if (*row.kind == '\0') {
            EXPECT_EQ(link, nullptr);
            // Whatever was made and did not open is gone as well.
            EXPECT_EQ(rig_.log->Destroyed(), static_cast<int32_t>(rig_.log->Count()));
            continue;
        }
        ASSERT_NE(link, nullptr);
        std::size_t index = rig_.log->Count() - 1;
        // An unchanged index shows that the failed attempt made no link at all. The kind, host and
        // address of such a row describe the old link and are not compared.
        if (row.oldSurvives) {
            EXPECT_EQ(index, oldIndex);
            continue;
        }
        auto made = rig_.log->Get(index);
        EXPECT_EQ(made.kind, row.kind);
        EXPECT_EQ(made.host, row.linkHost);
        EXPECT_EQ(made.address, row.address);
        // Opened links report their communication state to the session.
        EXPECT_EQ(made.registered, std::vector<int32_t>{kCommState});
    }
}

TEST_F(SessionConnectTest, NamesWithPathSyntaxNeverReachTheAccessCheck) {
    for (const char* bad : {"../etc", "a/b", "a\\b", "x..y", "host name"}) {
        std::string name = bad;
        EXPECT_EQ(session_->Connect(name), status::kHostLookupFailed) << bad;
    }
    // The status alone would not tell a name refused for its syntax from one that merely failed to
    // resolve. The resolver notes each name given to the access check, so an empty list shows that
    // none of these got that far.
    std::lock_guard<std::mutex> guard(rig_.resolver.mutex);
    EXPECT_TRUE(rig_.resolver.checked.empty());
}

TEST_F(SessionConnectTest, WithoutAHostListNamesAreResolved) {
    SessionServices services;
    services.timer = &timer_;
    services.resolver = &rig_.resolver;
    // The rig's list still contains OSPREY, but hostList is left null in these services, so this
    // session has only the resolver to go by.
    Session session(nullptr, services, rig_.factory.get());
    std::string name = "ups1.lan";
    EXPECT_EQ(session.Connect(name), 0);
    name = "OSPREY";  // listed elsewhere, unknown to the name service
    EXPECT_EQ(session.Connect(name), status::kHostLookupFailed);
}

// The console cuts an attach short that waits on a silent server (its window has gone).
TEST_F(SessionConnectTest, ACancelEndsAConnectWaitingOnItsLinkAndSparesTheNext) {
    // This link is record 0 and brings the count of opens to 1. The cancelled attach becomes
    // record 1 and the last one record 2.
    std::string first = "PIPEHOST";
    ASSERT_EQ(session_->Connect(first), 0);
    // Nothing under way: a cancel leaves the link alone.
    session_->CancelConnect();
    EXPECT_FALSE(rig_.log->Get(0).shutDown);

    {
        // Open reads this flag on the connecting thread under the same mutex.
        std::lock_guard<std::mutex> guard(rig_.log->mutex);
        rig_.log->openWaits = true;
    }
    std::string name = "OSPREY";
    int32_t result = -1;
    // The thread writes name and result by reference, so the test reads them only after the join.
    std::thread connect([&] { result = Code(session_->Connect(name)); });
    {
        // Open raises the count while holding the mutex and gives the mutex up only by waiting.
        // Seeing 2 here therefore means that OSPREY's Open is already blocked, and the cancel
        // below meets a connect that is truly waiting.
        std::unique_lock<std::mutex> guard(rig_.log->mutex);
        ASSERT_TRUE(rig_.log->changed.wait_for(guard, std::chrono::seconds(60),
                                               [&] { return rig_.log->opening == 2; }));
    }
    session_->CancelConnect();
    connect.join();
    // The fake's Open leaves its wait only once the link is shut down, and then returns
    // kReadFailed. The caller must see the cancel instead of that read error.
    EXPECT_EQ(result, status::kConnectCancelled);
    EXPECT_EQ(session_->Link(), nullptr);
    EXPECT_TRUE(rig_.log->Get(0).destroyed) << "the server before it was left";
    EXPECT_TRUE(rig_.log->Get(1).destroyed);

    // The cancel was for that connect only.
    {
        std::lock_guard<std::mutex> guard(rig_.log->mutex);
        rig_.log->openWaits = false;
    }
    name = "OSPREY";
    EXPECT_EQ(session_->Connect(name), 0);
    ASSERT_NE(session_->Link(), nullptr);
    EXPECT_FALSE(rig_.log->Get(2).shutDown);
}

// Nothing reaches a link while it is being opened, and a link lost while it opened, before the
// session could hear it, is no attach. Requests used to reach a link still making its channels,
// and such a lost link stayed attached, refusing every request for good.
TEST_F(SessionConnectTest, ALinkBeingOpenedTakesNoRequestsAndOneLostMeanwhileIsNoAttach) {
    {
        std::lock_guard<std::mutex> guard(rig_.log->mutex);
        rig_.log->openWaits = true;
    }
    std::string name = "OSPREY";
    int32_t result = -1;
    std::thread connect([&] { result = Code(session_->Connect(name)); });
    {
        std::unique_lock<std::mutex> guard(rig_.log->mutex);
        ASSERT_TRUE(rig_.log->changed.wait_for(guard, std::chrono::seconds(60),
                                               [&] { return rig_.log->opening == 1; }));
    }
    std::string value;
    // The link exists by now and its Open is blocked, yet it does not count as attached: each
    // request has to come back at once with kNotConnected instead of waiting for the open to
    // finish.
    EXPECT_EQ(session_->Get(210, value), status::kNotConnected);
    EXPECT_EQ(session_->Set(210, "1"), status::kNotConnected);
    EXPECT_EQ(session_->GetGroup(nullptr), status::kNotConnected);
    EXPECT_EQ(session_->SetGroup(nullptr), status::kNotConnected);
    EXPECT_EQ(session_->KickLink(), status::kNotConnected);
    session_->CancelConnect();
    connect.join();
    EXPECT_EQ(result, status::kConnectCancelled);
    // Shows that the refused KickLink above did not touch the link behind the session's back.
    EXPECT_EQ(rig_.log->Get(0).kicks, 0);

    {
        std::lock_guard<std::mutex> guard(rig_.log->mutex);
        rig_.log->openWaits = false;
        rig_.log->lostWhileOpening = true;
    }
    name = "OSPREY";
    // Open itself returns kOk in this mode, so its status is not enough to accept the link.
    // Connect has to notice the state the link recorded about itself and report kLinkBusy.
    EXPECT_EQ(Code(session_->Connect(name)), status::kLinkBusy);
    EXPECT_EQ(session_->Link(), nullptr);
    EXPECT_TRUE(rig_.log->Get(1).destroyed);
    EXPECT_EQ(session_->Get(210, value), status::kNotConnected);
}

// The same requests are tried without a link, with one, and after Disconnect. The null groups do
// no harm here because the missing link decides the answer. Start succeeds even with nothing
// attached.
TEST_F(SessionConnectTest, RequestsWithoutALinkGive46) {
    std::string value;
    EXPECT_EQ(session_->Get(210, value), status::kNotConnected);
    EXPECT_EQ(session_->Set(210, "1"), status::kNotConnected);
    EXPECT_EQ(session_->GetGroup(nullptr), status::kNotConnected);
    EXPECT_EQ(session_->SetGroup(nullptr), status::kNotConnected);
    EXPECT_EQ(session_->KickLink(), status::kNotConnected);
    EXPECT_EQ(session_->Start(), 0);

    std::string name = "OSPREY";
    ASSERT_EQ(session_->Connect(name), 0);
    EXPECT_EQ(session_->Get(210, value), 0);
    EXPECT_EQ(value, "value-210");
    EXPECT_EQ(session_->KickLink(), 0);
    EXPECT_EQ(rig_.log->Get(0).kicks, 1);
    session_->Disconnect();
    EXPECT_EQ(session_->Get(210, value), status::kNotConnected);
    // Disconnect has to do both: shut the link down and give up the last reference to it.
    EXPECT_TRUE(rig_.log->Get(0).shutDown);
    EXPECT_TRUE(rig_.log->Get(0).destroyed);
}

// The host list is read through the owner: Get(7009) goes there and nowhere else.
TEST_F(SessionConnectTest, HostListCodeIsAskedOfTheOwner) {
    // Answers with a text built from the code, so the check below can tell that the reply came
    // from the owner and that the code arrived unchanged.
    class Owner : public Observable {
      public:
        int32_t Get(int32_t code, std::string& buffer) override {
            buffer = "asked " + std::to_string(code);
            return 0;
        }
    } owner;
    Session session(&owner, {}, rig_.factory.get());
    std::string value;
    EXPECT_EQ(session.Get(7009, value), 0);
    EXPECT_EQ(value, "asked 7009");
    // With no owner to ask, the code fails like any request without a link.
    Session orphan(nullptr, {}, rig_.factory.get());
    EXPECT_EQ(orphan.Get(7009, value), status::kNotConnected);
}

// ---- CreateLink

TEST(LinkFactoryTest, TransportAndProtocolTable) {
    // The rows show that case is ignored and that longer spellings match their short key: "NMPIPE"
    // counts as NMP and "tcp/ip" as TCP, while "TC" is too short. NMP and LOC are registered with
    // protocol 0 and work with an empty mask; TCP and SPX need their own bit, so TCP with only
    // kProtocolUdp gives no link.
    struct Row {
        const char* transport;  // null: absent
        int32_t protocols;
        const char* kind;  // empty: 32
    };
    const Row rows[] = {
        {"nmp", 0, "NMP"},
        {"NMPIPE", 0, "NMP"},
        {"TCP", kProtocolTcp, "TCP"},
        {"tcp/ip", kProtocolTcp | kProtocolUdp, "TCP"},
        {"TCP", kProtocolUdp, ""},
        {"Spx", kProtocolSpx | kProtocolIpx, "SPX"},
        {"Spx", kProtocolTcp, ""},
        {"LOCAL", 0, "LOC"},
        {"loc", 0, "LOC"},
        {"XYZ", kProtocolTcp | kProtocolSpx, ""},
        {"TC", kProtocolTcp, ""},
        {"", kProtocolTcp, ""},
        {nullptr, kProtocolTcp, ""},
    };
    SessionRig rig;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.transport != nullptr ? row.transport : "(absent)");
        rig.mask->store(row.protocols);
        HostInfo host("OSPREY");
        host.SetTransport(row.transport);
        std::shared_ptr<ServerLink> link;
        // A link made next gets this index in the log. If the count is the same afterwards, the
        // transport was refused before any link was constructed.
        std::size_t before = rig.log->Count();
        Status result = rig.factory->CreateLink(&host, nullptr, link);
        if (*row.kind == '\0') {
            EXPECT_EQ(result, status::kUnknownCode);
            EXPECT_EQ(link, nullptr);
            EXPECT_EQ(rig.log->Count(), before);
            continue;
        }
        EXPECT_EQ(result, 0);
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(rig.log->Get(before).kind, row.kind);
        EXPECT_EQ(link->HostName(), "OSPREY");
    }
    std::shared_ptr<ServerLink> link;
    // A missing host is answered like an unknown transport.
    EXPECT_EQ(rig.factory->CreateLink(nullptr, nullptr, link), status::kUnknownCode);
}

// CreateLink is called directly here, without the lookups of Connect. A refused transport or a
// null host leaves the session empty, and a made link has the session as its owner.
TEST(LinkFactoryTest, SessionStoresWhatTheFactoryMakes) {
    SessionRig rig;
    ManualTimer timer;
    auto session = rig.Make(&timer);
    HostInfo host("OSPREY");
    host.SetTransport("XYZ");
    EXPECT_EQ(session->CreateLink(&host), status::kUnknownCode);
    EXPECT_EQ(session->Link(), nullptr);
    EXPECT_EQ(session->CreateLink(nullptr), status::kUnknownCode);
    host.SetTransport("nmp");
    EXPECT_EQ(session->CreateLink(&host), 0);
    ASSERT_NE(session->Link(), nullptr);
    EXPECT_EQ(session->Link()->Owner(), session.get());
}

// Has tells only whether a transport is registered, not whether it can be used now: "spx" is found
// here, and creating an SPX link still fails below.
TEST(LinkFactoryTest, TheProcessFactoryHasEveryTransport) {
    LinkFactory& factory = LinkFactory::Default();
    EXPECT_TRUE(factory.Has("tcp"));
    EXPECT_TRUE(factory.Has("spx"));
    EXPECT_TRUE(factory.Has("local"));
    EXPECT_TRUE(factory.Has("nmp"));
    // SPX without IpxEmulation: not installed, so no link either.
    for (const char* transport : {"SPX"}) {
        HostInfo host("OSPREY");
        host.SetTransport(transport);
        std::shared_ptr<ServerLink> link;
        EXPECT_EQ(factory.CreateLink(&host, nullptr, link), status::kUnknownCode) << transport;
    }
}

// ---- registrations

TEST(SessionRegistrationTest, CodesFollowTheSessionToEveryNewLink) {
    // ALPHA's link is record 0 in the log and BETA's is record 1. Each record keeps the codes in
    // the order they reached the link, so the comparisons below also fix that order.
    SessionRig rig;
    rig.hosts.Add("ALPHA", "grant", "TCP");
    rig.hosts.Add("BETA", "grant", "TCP");
    ManualTimer timer;
    auto session = rig.Make(&timer);
    Recorder first;
    Recorder second;
    // Before any link: nothing to forward to.
    EXPECT_EQ(session->Register(210, &first), 0);
    EXPECT_EQ(session->Register(220, &first), 0);

    std::string name = "ALPHA";
    ASSERT_EQ(session->Connect(name), 0);
    // The session's own registration for 207 comes first, followed by the codes that were waiting
    // from before the attach.
    EXPECT_EQ(rig.log->Get(0).registered, (std::vector<int32_t>{207, 210, 220}));
    // A second observer of a code goes no further than the session.
    EXPECT_EQ(session->Register(210, &second), 0);
    // Code 230 is new while a link is attached, so it is forwarded at once, unlike the second
    // registration of 210.
    EXPECT_EQ(session->Register(230, &second), 0);
    EXPECT_EQ(rig.log->Get(0).registered, (std::vector<int32_t>{207, 210, 220, 230}));
    EXPECT_EQ(session->Register(210, &second), status::kAlreadyRegistered);

    SessionRig::Current(*session)->Push(210, "118");
    EXPECT_EQ(first.CountOf(210, "118"), 1);
    EXPECT_EQ(second.CountOf(210, "118"), 1);

    // One of two observers leaves: the other still receives the code.
    EXPECT_EQ(session->Unregister(210, &first), 0);
    // The link holds one registration per code on behalf of the session. Passing this one down
    // would cut off the second observer, so only the last to leave, as with 220 below, reaches the
    // link.
    EXPECT_TRUE(rig.log->Get(0).unregistered.empty());
    SessionRig::Current(*session)->Push(210, "119");
    EXPECT_EQ(first.CountOf(210, "119"), 0);
    EXPECT_EQ(second.CountOf(210, "119"), 1);
    EXPECT_EQ(session->Unregister(220, &first), 0);
    EXPECT_EQ(rig.log->Get(0).unregistered, std::vector<int32_t>{220});
    // Leaving twice, or a code never registered, changes nothing below.
    EXPECT_EQ(session->Unregister(220, &first), 0);
    EXPECT_EQ(session->Unregister(999, &first), 0);
    EXPECT_EQ(rig.log->Get(0).unregistered, std::vector<int32_t>{220});

    // The new link gets exactly the codes that still have observers.
    name = "BETA";
    ASSERT_EQ(session->Connect(name), 0);
    EXPECT_TRUE(rig.log->Get(0).destroyed);
    // Code 220 lost its only observer and is missing here, while 210 is still held by the second
    // one.
    EXPECT_EQ(rig.log->Get(1).registered, (std::vector<int32_t>{207, 210, 230}));
    SessionRig::Current(*session)->Push(230, "7");
    EXPECT_EQ(second.CountOf(230, "7"), 1);
    // Both recorders are declared after the session and are destroyed before it, so neither may
    // still be registered when the test ends.
    EXPECT_EQ(session->Unregister(210, &second), 0);
    EXPECT_EQ(session->Unregister(230, &second), 0);
}

// The session itself listens to 207 to learn of a loss. If the last outside observer took that
// registration away from the link, later loss reports would no longer reach the session.
TEST(SessionRegistrationTest, StateCodeStaysWithTheLinkWhenItsObserversLeave) {
    SessionRig rig;
    rig.hosts.Add("ALPHA", "grant", "TCP");
    ManualTimer timer;
    auto session = rig.Make(&timer);
    std::string name = "ALPHA";
    ASSERT_EQ(session->Connect(name), 0);
    Recorder observer;
    EXPECT_EQ(session->Register(207, &observer), 0);
    SessionRig::Current(*session)->Push(207, "0");
    EXPECT_EQ(observer.CountOf(207, "0"), 1);
    EXPECT_EQ(session->Unregister(207, &observer), 0);
    EXPECT_TRUE(rig.log->Get(0).unregistered.empty());
}

// ---- lost connection, fired by hand

class SessionLostTest : public ::testing::Test {
  protected:
    // The observer registers before the attach, so the link receives its codes while connecting.
    // ALPHA is record 0 in the log, and a later BETA is record 1.
    void SetUp() override {
        rig_.hosts.Add("ALPHA", "grant", "TCP");
        rig_.hosts.Add("BETA", "grant", "TCP");
        session_ = rig_.Make(&timer_);
        EXPECT_EQ(0, session_->Register(207, &observer_));
        EXPECT_EQ(0, session_->Register(210, &observer_));
        std::string name = "ALPHA";
        ASSERT_EQ(session_->Connect(name), 0);
        alpha_ = SessionRig::Current(*session_);
    }
    // The observer is destroyed before the session, being declared after it, so it has to be taken
    // out here. The session is null after the test that destroys it.
    void TearDown() override {
        if (session_) {
            EXPECT_EQ(0, session_->Unregister(207, &observer_));
            EXPECT_EQ(0, session_->Unregister(210, &observer_));
        }
    }
    // The timer service's thread, for one pass.
    void FireOnTimerThread() {
        // Fires entries until none is left, on a thread that is neither the test's nor a link's.
        // Joining it makes the results readable afterwards without a lock.
        std::thread timerThread([this] {
            while (timer_.FireNext()) {
            }
        });
        timerThread.join();
    }

    ManualTimer timer_;
    SessionRig rig_;
    std::unique_ptr<Session> session_;
    Recorder observer_;
    // A plain pointer that does not keep the link alive. It must not be used once the session has
    // disconnected, attached elsewhere or handled a loss.
    FakeLink* alpha_ = nullptr;
};

TEST_F(SessionLostTest, OnlyTheDeferredCopyDisconnects) {
    // The report comes from a thread of its own, as a real link would send it. The session may
    // only schedule something here; it must not destroy the link whose call it is still in.
    std::thread linkThread([this] { alpha_->ReportLost(); });
    linkThread.join();
    // Deferred: nothing reached the observers yet, the link is still there.
    EXPECT_EQ(observer_.CountOf(207, "381"), 0);
    // PendingDeferral is the id of the timer entry, and 0 means that none is waiting.
    EXPECT_NE(session_->PendingDeferral(), 0);
    EXPECT_EQ(timer_.Count(), 1);
    EXPECT_NE(session_->Link(), nullptr);

    // Further reports while the deferral is pending, from any thread, are dropped.
    alpha_->ReportLost();
    std::thread again([this] { alpha_->ReportLost(); });
    again.join();
    EXPECT_EQ(timer_.Count(), 1);
    EXPECT_EQ(observer_.CountOf(207, "381"), 0);
    EXPECT_FALSE(rig_.log->Get(0).destroyed);

    std::thread::id timerId;
    std::thread timerThread([this, &timerId] {
        timerId = std::this_thread::get_id();
        timer_.FireNext();
    });
    timerThread.join();
    EXPECT_EQ(observer_.CountOf(207, "381"), 1);
    EXPECT_EQ(session_->Link(), nullptr);
    EXPECT_EQ(session_->PendingDeferral(), 0);
    auto record = rig_.log->Get(0);
    EXPECT_TRUE(record.destroyed);
    // The firing thread destroyed the link, which shows that the session gave up its last
    // reference there and not on the thread that reported the loss.
    EXPECT_EQ(record.destroyedOn, timerId);
    std::string value;
    EXPECT_EQ(session_->Get(210, value), status::kNotConnected);
}

// Deferral depends on the value as well as the code: 207 with "381" waits for the timer, 207 with
// "0" is delivered within the call and leaves no timer entry.
TEST_F(SessionLostTest, OtherStatesAndValuesPassStraightOn) {
    alpha_->Push(207, "0");
    alpha_->Push(210, "118");
    EXPECT_EQ(observer_.CountOf(207, "0"), 1);
    EXPECT_EQ(observer_.CountOf(210, "118"), 1);
    EXPECT_EQ(timer_.Count(), 0);
}

TEST_F(SessionLostTest, ReconnectCancelsTheDeferral) {
    alpha_->ReportLost();
    ASSERT_EQ(timer_.Count(), 1);
    std::string name = "BETA";
    ASSERT_EQ(session_->Connect(name), 0);
    EXPECT_EQ(timer_.Count(), 0);
    EXPECT_EQ(session_->PendingDeferral(), 0);
    // Had the entry survived the new attach, this pass would have disconnected BETA because of
    // ALPHA's loss.
    FireOnTimerThread();
    FakeLink* beta = SessionRig::Current(*session_);
    ASSERT_NE(beta, nullptr);
    EXPECT_FALSE(rig_.log->Get(1).destroyed);
    EXPECT_EQ(observer_.CountOf(207, "381"), 0);

    // The new link's own loss takes the normal path.
    beta->ReportLost();
    FireOnTimerThread();
    EXPECT_EQ(observer_.CountOf(207, "381"), 1);
    EXPECT_TRUE(rig_.log->Get(1).destroyed);
}

TEST_F(SessionLostTest, AStaleCopyNeverTakesTheNewLink) {
    alpha_->ReportLost();
    ASSERT_EQ(timer_.Count(), 1);
    // The copy as the timer service made it, kept back while the user re-attaches.
    std::unique_ptr<AttributeUpdate> stale;
    {
        // The entry has to be copied before the next Connect, which removes it from the timer.
        TimerEntry* entry = timer_.FindById(session_->PendingDeferral());
        ASSERT_NE(entry, nullptr);
        stale = std::make_unique<AttributeUpdate>(*static_cast<TimedUpdate*>(entry)->Update());
    }
    std::string name = "BETA";
    ASSERT_EQ(session_->Connect(name), 0);
    // Stands for an entry that was already firing when the user attached again. It carries 207 and
    // "381" just like a fresh report, yet it must not drop BETA, reach the observer or schedule
    // another deferral.
    EXPECT_EQ(0, session_->Notify(stale.get()));
    EXPECT_NE(session_->Link(), nullptr);
    EXPECT_FALSE(rig_.log->Get(1).destroyed);
    EXPECT_EQ(timer_.Count(), 0);
    EXPECT_EQ(observer_.CountOf(207, "381"), 0);
}

TEST_F(SessionLostTest, DisconnectCancelsTheDeferral) {
    alpha_->ReportLost();
    ASSERT_EQ(timer_.Count(), 1);
    session_->Disconnect();
    EXPECT_EQ(timer_.Count(), 0);
    FireOnTimerThread();
    EXPECT_EQ(observer_.CountOf(207, "381"), 0);
    // Reports of a link that is gone start nothing.
    AttributeUpdate late(207, "381");
    // The link is destroyed by now, so the report is given straight to the session instead of
    // through alpha_.
    EXPECT_EQ(0, session_->Notify(&late));
    EXPECT_EQ(timer_.Count(), 0);
}

TEST_F(SessionLostTest, DestructionWithADeferralPendingUnschedulesIt) {
    alpha_->ReportLost();
    ASSERT_EQ(timer_.Count(), 1);
    // TearDown skips its unregistering when the session is gone, so the observer leaves by hand
    // before the reset.
    EXPECT_EQ(0, session_->Unregister(207, &observer_));
    EXPECT_EQ(0, session_->Unregister(210, &observer_));
    session_.reset();
    EXPECT_EQ(timer_.Count(), 0);
    EXPECT_TRUE(rig_.log->Get(0).destroyed);
    // An entry left behind would now be delivered to a destroyed session.
    FireOnTimerThread();
    EXPECT_EQ(observer_.CountOf(207, "381"), 0);
}

TEST_F(SessionLostTest, ClosedSessionPassesNothingOn) {
    session_->Close();
    EXPECT_EQ(session_->Link(), nullptr);
    AttributeUpdate value(210, "118");
    // Close has already dropped the link, so the updates are handed to the session directly. They
    // are accepted with 0 and go nowhere: no observer sees them and no deferral starts.
    EXPECT_EQ(0, session_->Notify(&value));
    AttributeUpdate lost(207, "381");
    EXPECT_EQ(0, session_->Notify(&lost));
    EXPECT_TRUE(observer_.All().empty());
    EXPECT_EQ(timer_.Count(), 0);
    // Closing a second time must do no harm.
    session_->Close();
}

TEST_F(SessionLostTest, WithoutATimerServiceTheReportPassesOnAndTheLinkStays) {
    ASSERT_EQ(TimerService::Instance(), &timer_);
    // Leaving services.timer null would not be enough while timer_ is set as the process-wide
    // instance, so that is taken away as well. It is put back at the end for the fixture, whose
    // own session still uses timer_.
    TimerService::SetInstance(nullptr);
    SessionServices services;
    services.hostList = &rig_.hosts;
    services.resolver = &rig_.resolver;
    Session session(nullptr, services, rig_.factory.get());
    Recorder observer;
    EXPECT_EQ(0, session.Register(207, &observer));
    std::string name = "ALPHA";
    ASSERT_EQ(session.Connect(name), 0);
    SessionRig::Current(session)->ReportLost();
    // With nothing to defer to, the report is delivered within the call, so no wait is needed. The
    // link stays because the call is still running inside it.
    EXPECT_EQ(observer.CountOf(207, "381"), 1);
    EXPECT_NE(session.Link(), nullptr);
    EXPECT_EQ(0, session.Unregister(207, &observer));
    TimerService::SetInstance(&timer_);
}

}  // namespace
}  // namespace kestrel
