/*
 * Drives a HostListManager through finders and checks what its observers hear and which hosts it
 * lists. A fake's Found, Changed or Lost enters the manager, which settles it against the merged
 * entries and may send an added, removed or changed update to the recorder. BuildHostList then
 * gives a list that Names turns into name/transport texts. The fixture's recorder registers after
 * Start and is taken off before the manager goes. Later tests build their own managers to check
 * which finders start, what a failed maker leaves, and one discovery over a UDP socket.
 */
#include "comm/host_list_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/config_manager.h"
#include "foundation/status.h"
#include "foundation/system_query.h"
#include "tests/comm/discovery_fixture.h"
#include "tests/comm/fake_finder.h"
#include "tests/support/test_root.h"

namespace kestrel {
namespace {

using testing::FakeFinder;
using testing::FakeFinders;
using testing::MakeHost;
using testing::UpdateRecorder;

// The three callables stand in the order network, socket status, protocol mask. The mask is
// captured by value, so the lambda stays valid after this function returns.
HostListManager::Environment Usable(int32_t mask = kProtocolTcp | kProtocolUdp) {
    return {[] { return 1; }, [] { return Status::kOk; }, [mask] { return mask; }};
}

std::vector<std::string> Names(const HostList& list) {
    std::vector<std::string> names;
    for (ObjectListNode* node = list.Head(); node != nullptr; node = node->Next()) {
        // An element that is not a HostInfo is skipped, so it would show up in a comparison as a
        // missing text. The texts keep the list's order, which the tests compare too.
        if (const auto* host = dynamic_cast<const HostInfo*>(node->Element())) {
            names.push_back(std::string(host->GetName()) + "/" + host->GetTransport());
        }
    }
    return names;
}

TEST(HostListManagerRankTest, LocalBeforeTcpBeforeSpx) {
    const char* a[] = {"LOCAL", "TCP", "SPX"};
    const char* b[] = {"LOCAL", "TCP", "SPX", "NMP"};
    // Rows are a, columns are b: 0 means a wins, 1 means b wins, 2 means the same transport. TCP
    // against LOCAL is row 1, column 0, and gives 1. Against NMP, LOCAL and TCP win but SPX does
    // not.
    const int32_t expected[3][4] = {{2, 0, 0, 0}, {1, 2, 0, 0}, {1, 1, 2, 1}};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j) {
            EXPECT_EQ(HostListManager::RankTransports(a[i], b[j]), expected[i][j])
                << a[i] << " vs " << b[j];
        }
    }
    // Transport names are compared without regard to case, for winners and for equals alike.
    EXPECT_EQ(HostListManager::RankTransports("tcp", "Local"), 1);
    EXPECT_EQ(HostListManager::RankTransports("local", "TCP"), 0);
    EXPECT_EQ(HostListManager::RankTransports("Spx", "spx"), 2);
}

// A started manager over four fake finders, with an observer of 7025 to 7027.
class HostListManagerTest : public ::testing::Test {
  protected:
    // The mask has TCP and UDP together because the TCP finder is not made without both. All four
    // finders must exist here, since Finder() dereferences what it looks up.
    void SetUp() override {
        manager_ = std::make_unique<HostListManager>(
            nullptr, fakes_.factory,
            Usable(kProtocolTcp | kProtocolUdp | kProtocolIpx | kProtocolSpx));
        ASSERT_EQ(manager_->Start(), 0);
        for (int32_t code : {kHostAdded, kHostRemoved, kHostChanged}) {
            EXPECT_EQ(0, manager_->Register(code, &recorder_));
        }
    }
    void TearDown() override {
        for (int32_t code : {kHostAdded, kHostRemoved, kHostChanged}) {
            EXPECT_EQ(0, manager_->Unregister(code, &recorder_));
        }
    }
    // Get returns null for a transport whose finder was not made, so a test may name just the four
    // that SetUp starts.
    FakeFinder& Finder(const char* transport) { return *fakes_.Get(transport); }
    // Asks the manager for a new list on each call. A null list becomes an empty vector, so a test
    // that must tell the two apart has to call BuildHostList itself.
    std::vector<std::string> Merged() {
        auto list = manager_->BuildHostList();
        return list != nullptr ? Names(*list) : std::vector<std::string>{};
    }
    std::vector<int32_t> Codes() {
        std::vector<int32_t> codes;
        for (const auto& seen : recorder_.Seen()) {
            codes.push_back(seen.code);
        }
        return codes;
    }

    // Members are destroyed in reverse order: the manager goes first, while the recorder and the
    // factory it was built with still exist. Keep manager_ last.
    FakeFinders fakes_;
    UpdateRecorder recorder_;
    std::unique_ptr<HostListManager> manager_;
};

TEST_F(HostListManagerTest, TcpThenLocalLeavesOneLocalEntryAndOneAdded) {
    Finder("TCP").Found(MakeHost("ALPHA", "TCP"));
    // The name differs from the first find only in case and still meets the same entry. LOCAL
    // outranks TCP, so the record is replaced, but observers get no second update.
    Finder("LOCAL").Found(MakeHost("alpha", "LOCAL"));
    EXPECT_EQ(Codes(), std::vector<int32_t>{kHostAdded});
    ASSERT_EQ(manager_->MergedCount(), 1);
    // The recorded update keeps the TCP host it was sent with, even though the entry has become
    // local since.
    auto seen = recorder_.Seen();
    ASSERT_NE(seen[0].host, nullptr);
    EXPECT_STREQ(seen[0].host->GetTransport(), "TCP");
    EXPECT_EQ(seen[0].value, "ALPHA");
    // The entry took over the local record: the rebuilt list says the same.
    EXPECT_EQ(Merged(), std::vector<std::string>{"alpha/LOCAL"});
}

TEST_F(HostListManagerTest, LocalThenTcpIsDroppedSilently) {
    Finder("LOCAL").Found(MakeHost("ALPHA", "LOCAL"));
    // The lower-ranked find is dropped whole: its different status text does not cause a
    // kHostChanged for the local entry either.
    Finder("TCP").Found(MakeHost("ALPHA", "TCP", "On Battery"));
    Finder("SPX").Found(MakeHost("ALPHA", "SPX"));
    EXPECT_EQ(Codes(), std::vector<int32_t>{kHostAdded});
    EXPECT_EQ(manager_->MergedCount(), 1);
    EXPECT_EQ(Merged(), std::vector<std::string>{"ALPHA/LOCAL"});
}

TEST_F(HostListManagerTest, NamedPipeHostsAreNeverMergedNorTakenOver) {
    Finder("NMP").Found(MakeHost("ALPHA", "NMP"));
    // Same name and same transport as the find before, yet it makes a second entry. For routed
    // transports a shared name would have led to one.
    Finder("NMP").Found(MakeHost("ALPHA", "NMP", "On Battery"));
    EXPECT_EQ(manager_->MergedCount(), 2);
    // A routed find of the same name gets an entry of its own.
    Finder("TCP").Found(MakeHost("ALPHA", "TCP"));
    EXPECT_EQ(Codes(), (std::vector<int32_t>{kHostAdded, kHostAdded, kHostAdded}));
    EXPECT_EQ(manager_->MergedCount(), 3);
    auto seen = recorder_.Seen();
    EXPECT_STREQ(seen[0].host->GetTransport(), "NMP");
    EXPECT_STREQ(seen[2].host->GetTransport(), "TCP");

    // A lost named-pipe host takes only the entry with its very texts.
    Finder("NMP").Lost(MakeHost("ALPHA", "NMP", "On Battery"));
    EXPECT_EQ(Codes().back(), kHostRemoved);
    EXPECT_EQ(manager_->MergedCount(), 2);
    // No entry has the status Overloaded, so nothing is removed or sent. The codes stay at four:
    // three added and one removed.
    Finder("NMP").Lost(MakeHost("ALPHA", "NMP", "Overloaded"));
    EXPECT_EQ(Codes().size(), 4u);
    EXPECT_EQ(manager_->MergedCount(), 2);
}

TEST_F(HostListManagerTest, TcpHostLostWhileTheIpxFinderKnowsItStays) {
    Finder("TCP").Found(MakeHost("ALPHA", "TCP"));
    Finder("SPX").Found(MakeHost("ALPHA", "SPX"));
    // The entry is a TCP one and TCP loses it, but the SPX finder still has ALPHA. That alone
    // keeps the entry, and no kHostRemoved is sent.
    Finder("TCP").Lost(MakeHost("ALPHA", "TCP"));
    EXPECT_EQ(Codes(), std::vector<int32_t>{kHostAdded});
    EXPECT_EQ(manager_->MergedCount(), 1);

    // Once the IPX finder has lost it too, a TCP loss removes it.
    Finder("SPX").Lost(MakeHost("ALPHA", "SPX"));  // not the entry's transport: kept
    EXPECT_EQ(manager_->MergedCount(), 1);
    // This second TCP loss matches the entry's transport and finds no SPX record to hold it, so
    // the entry goes with a single kHostRemoved.
    Finder("TCP").Lost(MakeHost("ALPHA", "TCP"));
    EXPECT_EQ(Codes(), (std::vector<int32_t>{kHostAdded, kHostRemoved}));
    EXPECT_EQ(manager_->MergedCount(), 0);
}

TEST_F(HostListManagerTest, LostHostOfAnotherTransportLeavesTheEntry) {
    Finder("LOCAL").Found(MakeHost("ALPHA", "LOCAL"));
    Finder("TCP").Found(MakeHost("ALPHA", "TCP"));
    // After both finds the entry is the local one, so a TCP loss does not match it. The next loss
    // names a host with no entry at all; both pass without an update.
    Finder("TCP").Lost(MakeHost("ALPHA", "TCP"));
    Finder("TCP").Lost(MakeHost("NOBODY", "TCP"));
    EXPECT_EQ(Codes(), std::vector<int32_t>{kHostAdded});
    EXPECT_EQ(manager_->MergedCount(), 1);
}

TEST_F(HostListManagerTest, ChangeIsPassedOnAndALaterLossStillRemovesTheEntry) {
    Finder("TCP").Found(MakeHost("ALPHA", "TCP"));
    Finder("TCP").Changed(MakeHost("ALPHA", "TCP", "On Battery"));
    auto seen = recorder_.Seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].code, kHostChanged);
    EXPECT_STREQ(seen[1].host->GetStatus(), "On Battery");
    // The loss carries the changed status, not the one from the first find, and must still reach
    // the entry.
    Finder("TCP").Lost(MakeHost("ALPHA", "TCP", "On Battery"));
    EXPECT_EQ(Codes(), (std::vector<int32_t>{kHostAdded, kHostChanged, kHostRemoved}));
    EXPECT_EQ(manager_->MergedCount(), 0);
}

TEST_F(HostListManagerTest, OtherCodesGoToTheObserversAndEmptyUpdatesAreIgnored) {
    UpdateRecorder other;
    EXPECT_EQ(0, manager_->Register(207, &other));
    // A code that is not a finder's goes straight to whoever registered for it; the fixture's
    // recorder did not, so Codes() stays empty to the end.
    AttributeUpdate state(207, "381");
    EXPECT_EQ(0, manager_->Notify(&state));
    EXPECT_EQ(other.Count(207), 1u);
    EXPECT_EQ(0, manager_->Unregister(207, &other));

    // This update has the found code but only a text, with no host attached. Notify still returns
    // 0, makes no entry and tells the observers nothing.
    AttributeUpdate bare(kFinderHostFound, "140737488355328");
    EXPECT_EQ(manager_->Notify(&bare), 0);
    EXPECT_EQ(manager_->MergedCount(), 0);
    EXPECT_TRUE(Codes().empty());
}

TEST_F(HostListManagerTest, RebuildTakesLocalThenNewRoutedNamesThenEveryNamedPipeHost) {
    Finder("LOCAL").Found(MakeHost("A", "LOCAL"));
    Finder("TCP").Found(MakeHost("a", "TCP"));
    Finder("TCP").Found(MakeHost("B", "TCP"));
    Finder("SPX").Found(MakeHost("b", "SPX"));
    Finder("SPX").Found(MakeHost("C", "SPX"));
    Finder("NMP").Found(MakeHost("A", "NMP"));
    Finder("NMP").Found(MakeHost("D", "NMP"));
    // Seven finds give five entries. The TCP "a" is dropped for the local A and the SPX "b" for
    // the TCP B, while the named-pipe A stays although its name is already listed.
    EXPECT_EQ(Merged(), (std::vector<std::string>{"A/LOCAL", "B/TCP", "C/SPX", "A/NMP", "D/NMP"}));
    EXPECT_EQ(manager_->MergedCount(), 5);
}

TEST_F(HostListManagerTest, EachReadIsASnapshotThatOutlivesTheNextRead) {
    Finder("TCP").Found(MakeHost("ALPHA", "TCP"));
    std::shared_ptr<const HostList> first = manager_->BuildHostList();
    ASSERT_NE(first, nullptr);
    // The weak pointer watches the snapshot without keeping it alive, so expired() tells when the
    // last real owner has let go.
    std::weak_ptr<const HostList> firstSeen = first;

    Finder("TCP").Found(MakeHost("BETA", "TCP"));
    Finder("TCP").Lost(MakeHost("ALPHA", "TCP"));
    std::shared_ptr<const HostList> second = manager_->BuildHostList();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    // The finders' changes never reach a snapshot already handed out.
    EXPECT_EQ(Names(*first), std::vector<std::string>{"ALPHA/TCP"});
    EXPECT_EQ(Names(*second), std::vector<std::string>{"BETA/TCP"});

    // The manager keeps only the latest snapshot: the first goes with its last reader.
    first.reset();
    EXPECT_TRUE(firstSeen.expired());
    std::weak_ptr<const HostList> secondSeen = second;
    // Setting kHostListCode empties the merged list and also makes the manager drop its snapshot.
    // The second list stays readable through this test's pointer and expires as soon as that is
    // reset.
    EXPECT_EQ(manager_->Set(kHostListCode, ""), 0);
    EXPECT_EQ(manager_->MergedCount(), 0);
    EXPECT_EQ(Names(*second), std::vector<std::string>{"BETA/TCP"});
    second.reset();
    EXPECT_TRUE(secondSeen.expired());
    // Set of 7037 (or anything else) leaves the list alone.
    Finder("TCP").Found(MakeHost("GAMMA", "TCP"));
    EXPECT_EQ(manager_->Set(kSelectedServer, "GAMMA"), 0);
    EXPECT_EQ(manager_->MergedCount(), 1);
}

TEST(HostListManagerListTest, NoListWithoutAnyHostOrNamedPipeFinder) {
    FakeFinders fakes({"TCP"});
    HostListManager manager(nullptr, fakes.factory, Usable());
    ASSERT_EQ(manager.Start(), 0);
    // Before the first find there is no list at all, so a caller has to check for null before
    // walking it.
    EXPECT_EQ(manager.BuildHostList(), nullptr);
    fakes.Get("TCP")->Found(MakeHost("ALPHA", "TCP"));
    auto list = manager.BuildHostList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(Names(*list), std::vector<std::string>{"ALPHA/TCP"});
}

TEST(HostListManagerStartTest, ConfigurationAndSystemDecideWhichFindersStart) {
    const int32_t all = kProtocolTcp | kProtocolUdp | kProtocolIpx | kProtocolSpx;
    struct Case {
        const char* ini;  // lines of section Communication
        int32_t network;
        int32_t winsock;
        int32_t mask;
        std::vector<std::string> made;
    };
    // Expected transports are in the order they are made. A missing key counts as yes, but a
    // present one needs "yes" in some case, so Rpc=1 leaves out LOCAL. TCP needs the TCP and UDP
    // bits, while SPX is made with the IPX bit alone. No network or unusable sockets leave just
    // LOCAL, and with Rpc=No nothing is made, which Start still reports as 0.
    const Case cases[] = {
        {"", 1, 0, kProtocolTcp | kProtocolUdp, {"LOCAL", "TCP", "NMP"}},
        {"", 1, 0, all, {"LOCAL", "TCP", "SPX", "NMP"}},
        {"Rpc=yES\nTcpIp=YES\nIpxSpx=yes\n", 1, 0, all, {"LOCAL", "TCP", "SPX", "NMP"}},
        {"Rpc=No\n", 1, 0, all, {"TCP", "SPX", "NMP"}},
        {"Rpc=1\n", 1, 0, all, {"TCP", "SPX", "NMP"}},
        {"TcpIp=no\n", 1, 0, all, {"LOCAL", "SPX", "NMP"}},
        {"IpxSpx=NO\n", 1, 0, all, {"LOCAL", "TCP", "NMP"}},
        {"", 1, 0, kProtocolTcp | kProtocolIpx, {"LOCAL", "SPX", "NMP"}},
        {"", 1, 0, 0, {"LOCAL", "NMP"}},
        {"", 0, 0, all, {"LOCAL"}},
        {"", 1, status::kSocketsUnusable, all, {"LOCAL"}},
        {"Rpc=No\n", 0, 0, all, {}},
    };
    std::string ini = testing::TestRoot() + "/KESTREL.INI";
    for (const Case& c : cases) {
        testing::WriteFile(ini, std::string("[Communication]\n") + c.ini);
        // Nothing here passes this object on, yet rows that differ only in their ini lines expect
        // different finders. Build it after the file is written and keep it alive while the
        // manager starts.
        ConfigManager config(ini);
        FakeFinders fakes;
        // Plain copies, so that each [=] lambda holds one number; capturing c would copy the whole
        // row, vector included.
        int32_t network = c.network, winsock = c.winsock, mask = c.mask;
        HostListManager manager(
            nullptr, fakes.factory,
            {[=] { return network; }, [=] { return ToStatus(winsock); }, [=] { return mask; }});
        EXPECT_EQ(manager.Start(), 0);
        SCOPED_TRACE(std::string(c.ini) + " network " + std::to_string(c.network) + " winsock " +
                     std::to_string(c.winsock) + " mask " + std::to_string(c.mask));
        EXPECT_EQ(fakes.Made(), c.made);
        for (const std::string& transport : c.made) {
            const FakeFinder* finder = fakes.Get(transport);
            ASSERT_NE(finder, nullptr) << transport;
            EXPECT_EQ(finder->starts, 1) << transport;
        }
        const HostListManager::Slot slots[] = {HostListManager::kRpc, HostListManager::kTcp,
                                               HostListManager::kIpx, HostListManager::kNamedPipe};
        // The slot also indexes kTransports, so both lookups mean the same finder. A slot left out
        // must give null, and a filled one the very object the factory made.
        for (HostListManager::Slot slot : slots) {
            const char* transport = HostListManager::kTransports[slot];
            bool made = fakes.Get(transport) != nullptr;
            EXPECT_EQ(manager.Finder(slot), made ? fakes.Get(transport) : nullptr) << transport;
        }
    }
}

TEST(HostListManagerStartTest, MissingMakersAreSkippedAndAFailedMakerGives32) {
    FakeFinders fakes({"LOCAL", "NMP"});
    // This maker exists but returns null, which is a failure and ends Start. A transport with no
    // maker at all, like SPX here, is passed over without an error.
    fakes.factory.Register("TCP", [] { return std::unique_ptr<UpsServerFinder>(); });
    HostListManager manager(nullptr, fakes.factory, Usable(0xF));
    EXPECT_EQ(manager.Start(), status::kUnknownCode);
    // The finder made before the failure stays; none after it is made.
    EXPECT_EQ(fakes.Made(), std::vector<std::string>{"LOCAL"});
    EXPECT_NE(manager.Finder(HostListManager::kRpc), nullptr);
    EXPECT_EQ(manager.Finder(HostListManager::kTcp), nullptr);
    EXPECT_EQ(manager.Finder(HostListManager::kNamedPipe), nullptr);

    // Started again once the maker works: the finders that exist are kept.
    fakes.factory.Unregister("TCP");
    EXPECT_EQ(manager.Start(), 0);
    EXPECT_EQ(fakes.Made(), (std::vector<std::string>{"LOCAL", "NMP"}));
    const FakeFinder* local = fakes.Get("LOCAL");
    ASSERT_NE(local, nullptr);
    // Two Start calls, one start: a finder that already exists is not started again.
    EXPECT_EQ(local->starts, 1);
}

TEST(HostListManagerStartTest, TheBuildsFactoryMakesEveryFinder) {
    FinderFactory& factory = DefaultFinderFactory();
    // The lower-case names check that the factory looks transports up without regard to case.
    for (const char* transport : {"TCP", "tcp", "SPX", "local", "NMP"}) {
        EXPECT_TRUE(factory.Has(transport)) << transport;
    }
}

TEST(HostListManagerStartTest, ServerFoundOverUdpReachesTheObservers) {
    std::string answer = testing::IdentificationText("ups-room-2", "Osprey 1400", "SIMSERVER1");
    testing::DiscoveryResponder responder([&](int) { return std::vector<std::string>{answer}; });
    auto config = testing::DiscoveryConfig(responder.port());
    UpdateRecorder recorder;
    {
        HostListManager manager(nullptr, DefaultFinderFactory(), Usable());
        // Registered before Start, so that a server found right after the finders start is not
        // missed.
        EXPECT_EQ(0, manager.Register(kHostAdded, &recorder));
        ASSERT_EQ(manager.Start(), 0);
        EXPECT_NE(manager.Finder(HostListManager::kTcp), nullptr);
        // It finds nothing: no local server runs.
        EXPECT_NE(manager.Finder(HostListManager::kRpc), nullptr);
        // The answer arrives in its own time; without this wait BuildHostList could run before
        // there is any host.
        ASSERT_TRUE(recorder.WaitFor(kHostAdded, 1, 5000));
        auto list = manager.BuildHostList();
        ASSERT_NE(list, nullptr);
        // The answer spelled the name in lower case, and the list gives it in upper case.
        EXPECT_EQ(Names(*list), std::vector<std::string>{"UPS-ROOM-2/TCP"});
        EXPECT_EQ(0, manager.Unregister(kHostAdded, &recorder));
    }
    // The manager and its finders are gone by now, so the recorded host must still be readable
    // without them.
    auto seen = recorder.Seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_STREQ(seen[0].host->GetAddress(), "127.0.0.1");
}

}  // namespace
}  // namespace kestrel
