/*
 * Checks how ConnectionManager shares its work between a host list manager and a session. Both are
 * replaced by fakes that write each call into one shared log, so a test sees which target was
 * called and in what order across the two. Make hands the manager the functions that create the
 * fakes, Init creates and starts them, and Calls returns the log and empties it, so each check
 * covers only what happened since the previous one. The fakes still register observers for real,
 * so pushed values travel the whole way to a Recorder.
 */
#include "comm/connection_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/attribute_update.h"
#include "foundation/status.h"
#include "tests/comm/session_fixture.h"

namespace kestrel {
namespace {

using testing::Recorder;

using CallLog = std::vector<std::string>;

std::string Call(const char* what, int32_t code) {
    return std::string(what) + " " + std::to_string(code);
}

// Logs each call, and passes Register and Unregister on to Observable so that a Notify on it
// reaches whoever registered. A nonzero startResult makes Start fail, which is how a test gets a
// failing Init.
class FakeHostLists : public HostListManagerBase {
  public:
    FakeHostLists(Observable* owner, std::shared_ptr<CallLog> log, int32_t startResult)
        : HostListManagerBase(owner), log_(std::move(log)), startResult_(startResult) {}
    ~FakeHostLists() override {
        // The text records whether the manager had already cleared the owner when the host lists
        // were destroyed; the destruction test depends on it.
        log_->push_back(Owner() == nullptr ? "hosts gone, owner cleared" : "hosts gone");
    }

    Status Start() override {
        log_->push_back("hosts Start");
        return ToStatus(startResult_);
    }
    std::shared_ptr<const HostList> BuildHostList() override {
        log_->push_back("hosts Build");
        // The list is filled with hosts made by new, so its deleter frees them before the list
        // itself. Each build returns a list of its own, which stays whole for as long as somebody
        // holds it.
        auto list = std::shared_ptr<HostList>(new HostList, [](HostList* doomed) {
            doomed->ClearAndDelete();
            delete doomed;
        });
        auto* listed = new HostInfo("PIPEHOST");
        listed->SetAccess("grant");
        listed->SetTransport("NMP");
        list->Append(listed);
        // A denied host is still listed and counted: the list has 2 entries, which is why reading
        // 7009 through the manager gives "2".
        auto* denied = new HostInfo("DENIEDHOST");
        denied->SetAccess("deny");
        denied->SetTransport("TCP");
        list->Append(denied);
        return list;
    }
    int32_t Register(int32_t code, Observable* observer) override {
        log_->push_back(Call("hosts Register", code));
        return Observable::Register(code, observer);
    }
    int32_t Unregister(int32_t code, Observable* observer) override {
        log_->push_back(Call("hosts Unregister", code));
        return Observable::Unregister(code, observer);
    }
    int32_t Set(int32_t code, const std::string&) override {
        log_->push_back(Call("hosts Set", code));
        return 99;  // the manager answers 0 whatever this says
    }
    int32_t Get(int32_t code, std::string&) override {
        log_->push_back(Call("hosts Get", code));
        return 0;
    }

  private:
    std::shared_ptr<CallLog> log_;
    int32_t startResult_;
};

// Stands in for the session. Get and Connect leave recognizable texts in the caller's string, so a
// test can tell that the answer came through the manager from here.
class FakeSession : public SessionBase {
  public:
    FakeSession(Observable* owner, std::shared_ptr<CallLog> log)
        : SessionBase(owner, {}), log_(std::move(log)) {}
    ~FakeSession() override { log_->push_back("session gone"); }

    int32_t Register(int32_t code, Observable* observer) override {
        log_->push_back(Call("session Register", code));
        return Observable::Register(code, observer);
    }
    int32_t Unregister(int32_t code, Observable* observer) override {
        log_->push_back(Call("session Unregister", code));
        return Observable::Unregister(code, observer);
    }
    int32_t Set(int32_t code, const std::string&) override {
        log_->push_back(Call("session Set", code));
        return 0;
    }
    int32_t Get(int32_t code, std::string& buffer) override {
        log_->push_back(Call("session Get", code));
        buffer = "from session";
        return 0;
    }
    void Stop() override { log_->push_back("session Stop"); }
    void Disconnect() override { log_->push_back("session Disconnect"); }
    Status Connect(std::string& hostName) override {
        log_->push_back("session Connect " + hostName);
        // Changes the caller's name, to show that the manager passes the string itself on and not
        // a copy.
        hostName = "rewritten";
        return Status::kOk;
    }
    Status CreateLink(const HostInfo*) override { return Status::kUnknownCode; }
    Status GetGroup(Message*) override {
        log_->push_back("session GetGroup");
        return Status::kOk;
    }
    Status SetGroup(Message*) override {
        log_->push_back("session SetGroup");
        return Status::kOk;
    }
    Status KickLink() override {
        log_->push_back("session KickLink");
        return Status::kOk;
    }

    // As the link threads deliver a value.
    void Push(int32_t code, const std::string& value) {
        AttributeUpdate update(code, value);
        EXPECT_EQ(0, Observable::Notify(&update));
    }

  private:
    std::shared_ptr<CallLog> log_;
};

class ConnectionManagerTest : public ::testing::Test {
  protected:
    std::unique_ptr<ConnectionManager> Make(int32_t startResult = 0, bool realSession = false) {
        // The makers capture this copy of the shared pointer, not the fixture, and the fakes hold
        // it too, so that their destructors can still log.
        auto log = log_;
        ConnectionManager::HostListMaker hosts = [log, startResult](Observable* owner) {
            return std::make_unique<FakeHostLists>(owner, log, startResult);
        };
        // Left empty for realSession, in which case the manager creates a Session itself.
        ConnectionManager::SessionMaker sessions;
        if (!realSession) {
            sessions = [log](ConnectionManager* owner) {
                return std::make_unique<FakeSession>(owner, log);
            };
        }
        return std::make_unique<ConnectionManager>(&owner_, hosts, sessions);
    }
    // Valid only for a manager made without realSession, because the cast is unchecked. Fetch it
    // again after Close and Init, since the session is then a new object.
    FakeSession* SessionOf(const ConnectionManager& manager) {
        return static_cast<FakeSession*>(manager.GetSession());
    }
    // The calls logged since the last look.
    CallLog Calls() {
        CallLog calls = *log_;
        log_->clear();
        return calls;
    }

    std::shared_ptr<CallLog> log_ = std::make_shared<CallLog>();
    // Outlives the managers, which are locals of the test bodies.
    Observable owner_;
};

TEST_F(ConnectionManagerTest, RoutesEveryRequestByCode) {
    auto manager = Make();
    ASSERT_EQ(manager->Init(), 0);
    EXPECT_EQ(Calls(), (CallLog{"hosts Start"}));
    ASSERT_NE(manager->GetSession(), nullptr);
    EXPECT_EQ(manager->HostListManager()->Owner(), manager.get());
    Recorder observer;

    struct Row {
        const char* operation;
        int32_t code;
        CallLog expected;
    };
    // The target depends on the operation as well as the code. 7009 registers with the session,
    // but its Set goes to the host lists and its Get builds a list; 7025 registers with the host
    // lists, but its Get goes to the session.
    const std::vector<Row> rows = {
        {"Register", 7025, {"hosts Register 7025"}},
        {"Register", 7026, {"hosts Register 7026"}},
        {"Register", 7027, {"hosts Register 7027"}},
        {"Register", 210, {"session Register 210"}},
        {"Register", 7009, {"session Register 7009"}},
        {"Register", 7037, {"session Register 7037"}},
        {"Unregister", 7025, {"hosts Unregister 7025"}},
        {"Unregister", 210, {"session Unregister 210"}},
        {"Unregister", 7009, {"session Unregister 7009"}},
        {"Set", 7009, {"hosts Set 7009"}},
        {"Set", 7037, {"hosts Set 7037"}},
        {"Set", 210, {"session Set 210"}},
        {"Get", 7009, {"hosts Build"}},
        {"Get", 210, {"session Get 210"}},
        {"Get", 7025, {"session Get 7025"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(Call(row.operation, row.code));
        std::string op = row.operation;
        std::string buffer;
        int32_t result = -1;
        if (op == "Register") {
            result = manager->Register(row.code, &observer);
        } else if (op == "Unregister") {
            result = manager->Unregister(row.code, &observer);
        } else if (op == "Set") {
            result = manager->Set(row.code, "x");
        } else {
            result = manager->Get(row.code, buffer);
        }
        EXPECT_EQ(result, 0);
        EXPECT_EQ(Calls(), row.expected);
        if (op == "Get") {
            // For 7009 the manager answers with the number of hosts in the list it has just built,
            // as text; the Get of the host lists is not called.
            EXPECT_EQ(buffer, row.code == 7009 ? "2" : "from session");
        }
    }

    std::string name = "OSPREY";
    EXPECT_EQ(manager->Connect(name), 0);
    EXPECT_EQ(name, "rewritten");
    EXPECT_EQ(manager->KickLink(), 0);
    EXPECT_EQ(manager->GetGroup(nullptr), 0);
    EXPECT_EQ(manager->SetGroup(nullptr), 0);
    EXPECT_EQ(manager->Disconnect(), 0);
    EXPECT_EQ(Calls(), (CallLog{"session Connect OSPREY", "session KickLink", "session GetGroup",
                                "session SetGroup", "session Disconnect"}));
    // Takes back the registrations the rows left in place: the observer is declared after the
    // manager and so is destroyed before it.
    EXPECT_EQ(0, manager->Unregister(7026, &observer));
    EXPECT_EQ(0, manager->Unregister(7027, &observer));
    EXPECT_EQ(0, manager->Unregister(7037, &observer));
}

// Covers a manager never initialized and one whose Init failed because the host lists did not
// start. Both must answer alike, and a failed Init must leave neither target behind.
TEST_F(ConnectionManagerTest, WithoutTargetsEveryRequestFails) {
    for (bool initFailed : {false, true}) {
        SCOPED_TRACE(initFailed ? "Init failed" : "no Init");
        auto manager = Make(status::kUnknownCode);
        if (initFailed) {
            EXPECT_EQ(manager->Init(), status::kUnknownCode);
            EXPECT_EQ(manager->GetSession(), nullptr);
            EXPECT_EQ(manager->HostListManager(), nullptr);
        }
        Recorder observer;
        // Starts with text, so that the empty string expected below cannot be a leftover.
        std::string buffer = "untouched";
        std::string name = "OSPREY";
        EXPECT_EQ(manager->Register(210, &observer), status::kNoRegisterTarget);
        EXPECT_EQ(manager->Register(7025, &observer), status::kNoRegisterTarget);
        EXPECT_EQ(manager->Unregister(210, &observer), status::kNoUnregisterTarget);
        EXPECT_EQ(manager->Unregister(7025, &observer), status::kNoUnregisterTarget);
        EXPECT_EQ(manager->Get(210, buffer), status::kNotConnected);
        EXPECT_EQ(manager->Set(210, "1"), status::kNotConnected);
        EXPECT_EQ(manager->Connect(name), status::kNotConnected);
        EXPECT_EQ(manager->Disconnect(), status::kNotConnected);
        EXPECT_EQ(manager->KickLink(), status::kNotConnected);
        EXPECT_EQ(manager->GetGroup(nullptr), status::kNotConnected);
        EXPECT_EQ(manager->SetGroup(nullptr), status::kNotConnected);
        // These two succeed even without targets: setting 7037 is answered with 0, and reading
        // 7009 gives 0 with an empty text instead of a count.
        EXPECT_EQ(manager->Set(7037, "OSPREY"), 0);
        EXPECT_EQ(manager->Get(7009, buffer), 0);
        EXPECT_EQ(buffer, "");
        EXPECT_EQ(manager->HostListSnapshot(), nullptr);
        EXPECT_EQ(manager->Close(), 0);
        // A refused registration is not kept: nothing reaches the observer.
        AttributeUpdate update(210, "118");
        EXPECT_EQ(0, manager->Notify(&update));
        EXPECT_TRUE(observer.All().empty());
    }
}

// The manager registers a code with its target once, however many observers want it, and
// unregisters it only when the last one leaves. The test runs once for a session code and once for
// a host list code.
TEST_F(ConnectionManagerTest, OneObserverLeavingKeepsTheOthersUpdates) {
    auto manager = Make();
    ASSERT_EQ(manager->Init(), 0);
    Calls();
    Recorder first;
    Recorder second;
    for (int32_t code : {210, 7025}) {
        SCOPED_TRACE(code);
        const char* target = code == 210 ? "session" : "hosts";
        EXPECT_EQ(manager->Register(code, &first), 0);
        EXPECT_EQ(manager->Register(code, &second), 0);
        EXPECT_EQ(manager->Register(code, &second), 0);
        // Three Register calls, one of them a repeat, lead to a single entry in the log.
        EXPECT_EQ(Calls(), CallLog{Call((std::string(target) + " Register").c_str(), code)});

        // Starts the update at the target, not at the manager, so it has to pass through the
        // manager's own registration there.
        auto push = [&](const std::string& value) {
            AttributeUpdate update(code, value);
            if (code == 210) {
                SessionOf(*manager)->Push(code, value);
            } else {
                EXPECT_EQ(0, manager->HostListManager()->Notify(&update));
            }
        };
        push("one");
        EXPECT_EQ(first.CountOf(code, "one"), 1);
        // Registered twice, yet the value arrives once; likewise a single Unregister below removes
        // this observer completely.
        EXPECT_EQ(second.CountOf(code, "one"), 1);

        EXPECT_EQ(manager->Unregister(code, &first), 0);
        EXPECT_EQ(Calls(), CallLog{});
        push("two");
        EXPECT_EQ(first.CountOf(code, "two"), 0);
        EXPECT_EQ(second.CountOf(code, "two"), 1);

        EXPECT_EQ(manager->Unregister(code, &second), 0);
        EXPECT_EQ(Calls(), CallLog{Call((std::string(target) + " Unregister").c_str(), code)});
        // Unregistering an observer that has already left is answered with 0 and does not reach
        // the target.
        EXPECT_EQ(manager->Unregister(code, &second), 0);
        EXPECT_EQ(Calls(), CallLog{});
    }
}

TEST_F(ConnectionManagerTest, EachHostListReadIsItsOwnSnapshot) {
    auto manager = Make();
    ASSERT_EQ(manager->Init(), 0);
    std::shared_ptr<const HostList> first = manager->HostListSnapshot();
    std::shared_ptr<const HostList> second = manager->HostListSnapshot();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first.get(), second.get());
    std::string count;
    // Builds a third list while the first two are still held.
    EXPECT_EQ(manager->Get(7009, count), 0);
    // The first list is still whole after later builds.
    EXPECT_EQ(0, first->Lock());
    EXPECT_EQ(first->Count(), 2);
    // The host was added as PIPEHOST, so the lookup ignores case.
    EXPECT_NE(first->FindByName("pipehost"), nullptr);
    EXPECT_EQ(0, first->Unlock());
}

TEST_F(ConnectionManagerTest, SelectingAServerThroughTheManagerDoesNotConnect) {
    auto manager = Make();
    ASSERT_EQ(manager->Init(), 0);
    Calls();
    EXPECT_EQ(manager->Set(7037, "OSPREY"), 0);
    // The log has no "session Connect": the selection goes to the host lists alone, and connecting
    // takes a separate call.
    EXPECT_EQ(Calls(), CallLog{"hosts Set 7037"});
}

TEST_F(ConnectionManagerTest, TheSessionLooksHostsUpThroughTheManager) {
    // Uses the real Session, so only the host lists write to the log.
    auto manager = Make(0, true);
    ASSERT_EQ(manager->Init(), 0);
    ASSERT_NE(dynamic_cast<Session*>(manager->GetSession()), nullptr);
    Calls();
    std::string name = "deniedhost";
    EXPECT_EQ(manager->Connect(name), status::kNotConnected);
    name = "PIPEHOST";  // listed and granted, but nobody serves its pipes
    EXPECT_EQ(manager->Connect(name), status::kCannotOpen);
    // One build for each Connect: the session asks for a fresh list every time, for the refused
    // host as well.
    EXPECT_EQ(Calls(), (CallLog{"hosts Build", "hosts Build"}));
}

TEST_F(ConnectionManagerTest, CloseAndInitAgainKeepsTheObservers) {
    auto manager = Make();
    ASSERT_EQ(manager->Init(), 0);
    EXPECT_EQ(manager->Init(), 0);  // a second Init changes nothing
    Recorder observer;
    ASSERT_EQ(manager->Register(210, &observer), 0);
    ASSERT_EQ(manager->Register(7025, &observer), 0);
    Calls();
    EXPECT_EQ(manager->Close(), 0);
    // Close stops the session before destroying it. No "hosts gone" appears, so the host lists
    // survive.
    EXPECT_EQ(Calls(), (CallLog{"session Stop", "session gone"}));
    EXPECT_EQ(manager->GetSession(), nullptr);
    std::string buffer;
    EXPECT_EQ(manager->Get(210, buffer), status::kNotConnected);
    EXPECT_EQ(manager->Close(), 0);

    ASSERT_EQ(manager->Init(), 0);
    // The new session is given code 210 again because the manager kept the observer. The host
    // lists are neither started nor registered with again, as they were never closed. The log also
    // shows that the second Close called nothing.
    EXPECT_EQ(Calls(), CallLog{"session Register 210"});
    SessionOf(*manager)->Push(210, "118");
    EXPECT_EQ(observer.CountOf(210, "118"), 1);
    EXPECT_EQ(0, manager->Unregister(210, &observer));
    EXPECT_EQ(0, manager->Unregister(7025, &observer));
}

TEST_F(ConnectionManagerTest, DestructionStopsTheHostListsFirst) {
    auto manager = Make();
    ASSERT_EQ(manager->Init(), 0);
    Calls();
    // Destroyed here and not at the end of the scope, so that the log can still be read. The host
    // lists lose their owner and go first, while the session still exists; then the session is
    // stopped and destroyed.
    manager.reset();
    EXPECT_EQ(Calls(), (CallLog{"hosts gone, owner cleared", "session Stop", "session gone"}));
}

}  // namespace
}  // namespace kestrel
