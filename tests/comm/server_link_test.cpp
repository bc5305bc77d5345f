// The request path, the framing of replies, the poll registrations and pushed messages, on
// scripted channels and without the link's threads.

#include "comm/server_link.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "comm/attribute_codes.h"
#include "foundation/status.h"
#include "platform/kernel/wake_batch.h"
#include "tests/comm/capture_logger.h"
#include "tests/comm/server_link_fixture.h"
#include "tests/support/status_printer.h"

namespace kestrel {
namespace {

using testing::Chunks;
using testing::Pushed;
using testing::Recorder;
using testing::ReplyTo;
using testing::RequestCodes;
using testing::RespondingEndpoint;
using testing::ScriptedLink;

// The text with its length prefix `delta` off, as many digits as before.
std::string WithPrefixChangedBy(const std::string& text, int delta) {
    std::size_t bar = text.find('|');
    std::string prefix = std::to_string(std::stoi(text.substr(0, bar)) + delta);
    // Zeros pad the new number to the old width, so "100" less one becomes "099" and the rest of
    // the text stays where it was. The min keeps the zero count from wrapping below nothing when
    // the number gains a digit, as 99 plus 1 does.
    return std::string(bar - std::min(bar, prefix.size()), '0') + prefix + text.substr(bar);
}

// A connected link with no threads running, so each test drives polls and alert reads itself
// through PollCycle and CheckAlerts. The observer named owner listens to kCommState for the whole
// test, which lets a test count loss reports ("381") and also prove that none was made.
class ServerLinkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Must come before Serve: the command pointer is null until Connect has made the channels.
        link.Connect();
        EXPECT_EQ(0, link.Register(kCommState, &owner));
        link.command->Serve({{kStatusWord, "8"}, {6, "230"}, {kCommState, "302"}});
    }
    void TearDown() override { EXPECT_EQ(0, link.Unregister(kCommState, &owner)); }

    // Puts the link in its lost state by handing it the update directly, with no failing channel
    // involved. Observers are not told, so the counts of "381" stay as they were.
    void MarkLost() {
        AttributeUpdate lost(kCommState, "381");
        EXPECT_EQ(0, link.Notify(&lost));
    }
    // Ends the busy state that a failed exchange leaves behind. Without it the next ordinary
    // request would be refused with kLinkBusy before reaching the channel.
    void Revive() {
        AttributeUpdate back(kCommState, "302");
        EXPECT_EQ(0, link.Notify(&back));
    }
    // Comparing this count before and after a call shows whether a request went out or was
    // answered or refused inside the link.
    std::size_t Writes() const { return link.command->Writes().size(); }

    // The link is given no owner of its own; the recorder below is an ordinary registered
    // observer. It must be unregistered before it is destroyed, which happens ahead of the link
    // because it is declared later.
    FinalLink<ScriptedLink> link{nullptr, 0};
    Recorder owner;
};

TEST_F(ServerLinkTest, GetAnswersFromTheReplyAndTheHeaderStatus) {
    std::string value = "untouched";
    EXPECT_EQ(link.Get(kStatusWord, value), 0);
    EXPECT_EQ(value, "8");
    ASSERT_EQ(Writes(), 1u);
    EXPECT_EQ(RequestCodes(link.command->Writes()[0]), std::vector<int32_t>{kStatusWord});

    // A reply that does not name the code gives the empty text and the server's status.
    link.command->SetResponder([](RespondingEndpoint& channel, const std::string& request) {
        // An empty map leaves every requested code out of the reply, and 12 goes into the header's
        // status field.
        channel.Feed(ReplyTo(request, {}, 12));
    });
    EXPECT_EQ(link.Get(kStatusWord, value), 12);
    EXPECT_EQ(value, "");
    // A nonzero server status is still an answer, so it must not count as a lost connection.
    EXPECT_EQ(owner.CountOf(kCommState, "381"), 0);
}

TEST_F(ServerLinkTest, LocalCodeAndBusyLink) {
    std::string value = "x";
    // The link answers 382 itself: the value is emptied and nothing is written to the channel.
    EXPECT_EQ(link.Get(382, value), 0);
    EXPECT_EQ(value, "");
    EXPECT_EQ(Writes(), 0u);

    MarkLost();
    EXPECT_TRUE(link.Busy());
    EXPECT_EQ(link.LinkState(), kLinkLost);
    value = "x";
    // Even when refused, 382 empties the caller's text, whereas the ordinary read that follows
    // leaves it untouched.
    EXPECT_EQ(link.Get(382, value), status::kLinkBusy);
    EXPECT_EQ(value, "");
    value = "untouched";
    EXPECT_EQ(link.Get(kStatusWord, value), status::kLinkBusy);
    EXPECT_EQ(value, "untouched");
    EXPECT_EQ(link.Set(6, "231"), status::kLinkBusy);
    Message group(message_type::kGroupRead);
    // The group holds a valid item, so the refusal can only come from the busy link and not from
    // an empty message.
    EXPECT_EQ(0, group.AddItem(std::make_unique<MessageItem>(message_type::kGet, 6, "")));
    EXPECT_EQ(link.SendGroup(&group), status::kLinkBusy);
    EXPECT_EQ(Writes(), 0u);

    // The state write goes out even now.
    EXPECT_EQ(link.Set(401, "2"), 0);
    ASSERT_EQ(Writes(), 1u);
    EXPECT_EQ(RequestCodes(link.command->Writes()[0]), std::vector<int32_t>{401});

    Revive();
    EXPECT_FALSE(link.Busy());
    EXPECT_EQ(link.LinkState(), kLinkCommunicating);
    EXPECT_EQ(link.Get(kStatusWord, value), 0);
}

// A thread that ended holding the link mutex leaves it abandoned: it is free again, and the
// next exchange holds it while it runs (no other thread gets in), then lets it go.
TEST_F(ServerLinkTest, AnExchangeAfterAThreadEndedHoldingTheLinkHoldsIt) {
    Mutex& mutex = link.LinkMutex();
    // The attempt runs on a thread of its own, because the question is whether others are kept
    // out. It releases at once what it gets, so probing leaves the mutex as it was. The starting
    // value of -1 cannot be mistaken for a successful lock.
    auto fromOtherThread = [&] {
        Status result = ToStatus(-1);
        std::thread([&] {
            result = mutex.TryLock();
            if (result == 0) {
                EXPECT_EQ(0, mutex.Release());
            }
        }).join();
        return result;
    };
    // The thread ends without releasing the mutex, and the join makes sure it has ended before the
    // exchange starts.
    std::thread([&] { EXPECT_EQ(0, mutex.Lock()); }).join();
    Status during = ToStatus(-1);
    link.command->SetResponder([&](RespondingEndpoint& channel, const std::string& request) {
        // The responder is called from inside Write on the thread that runs Get, so this probe
        // lands in the middle of the exchange.
        during = fromOtherThread();
        channel.Feed(ReplyTo(request, {{kStatusWord, "8"}}));
    });
    std::string value;
    EXPECT_EQ(link.Get(kStatusWord, value), 0);
    EXPECT_EQ(value, "8");
    // A held mutex makes TryLock give kSignalled; 0 here would mean the exchange ran without
    // holding the abandoned mutex.
    EXPECT_EQ(during, status::kSignalled) << "another thread took the link mutex in the exchange";
    EXPECT_EQ(fromOtherThread(), 0) << "the exchange let it go";
}

TEST_F(ServerLinkTest, StateTable) {
    struct Row {
        const char* value;
        int32_t state;
        bool busy;
    };
    // The rows run in order on one link, so each also tests the change from the state before it.
    // 381 and 301 make the link busy; 337, 383 and the arbitrary 999 mean no communication yet
    // still let requests through. The last row ends in the communicating state, so that the check
    // after the loop would notice a change.
    const Row rows[] = {{"381", kLinkLost, true},
                        {"301", kLinkNoCommunication, true},
                        {"302", kLinkCommunicating, false},
                        {"337", kLinkNoCommunication, false},
                        {"383", kLinkNoCommunication, false},
                        {"999", kLinkNoCommunication, false},
                        {"302", kLinkCommunicating, false}};
    for (const Row& row : rows) {
        AttributeUpdate update(kCommState, row.value);
        EXPECT_EQ(link.Notify(&update), 0);
        EXPECT_EQ(link.LinkState(), row.state) << row.value;
        EXPECT_EQ(link.Busy(), row.busy) << row.value;
    }
    // The text 381 means a loss only under kCommState; under another code it must leave the state
    // alone.
    AttributeUpdate other(kStatusWord, "381");
    EXPECT_EQ(0, link.Notify(&other));
    EXPECT_EQ(link.LinkState(), kLinkCommunicating);
    // Updates given to the link change its own state and are not passed on to its observers.
    EXPECT_TRUE(owner.All().empty());
}

TEST_F(ServerLinkTest, SetAndGroupResults) {
    EXPECT_EQ(link.Set(6, "231"), 0);
    ASSERT_EQ(Writes(), 1u);
    EXPECT_NE(link.command->Writes()[0].find("|1|"), std::string::npos);
    EXPECT_NE(link.command->Writes()[0].find("6~231|"), std::string::npos);

    link.command->SetResponder([](RespondingEndpoint& channel, const std::string& request) {
        // The reply repeats the value as if accepted, yet the header status 7 is what Set must
        // return.
        channel.Feed(ReplyTo(request, {{6, "231"}}, 7));
    });
    EXPECT_EQ(link.Set(6, "231"), 7);

    // A value that would split into other fields is not sent.
    EXPECT_EQ(link.Set(6, "1|2"), status::kSeparatorInValue);
    // Two sets went out above; the refused one adds no write.
    EXPECT_EQ(Writes(), 2u);

    link.command->Serve({{6, "230"}, {8, "50"}});
    Message group(message_type::kGroupRead);
    EXPECT_EQ(0, group.AddItem(std::make_unique<MessageItem>(message_type::kGet, 6, "")));
    EXPECT_EQ(0, group.AddItem(std::make_unique<MessageItem>(message_type::kGet, 8, "")));
    // The reply's values are stored into the items of the caller's own group, which is where they
    // are read back below.
    EXPECT_EQ(link.SendGroup(&group), 0);
    EXPECT_EQ(group.FindItem(6)->ValueText(), "230");
    EXPECT_EQ(group.FindItem(8)->ValueText(), "50");
}

TEST_F(ServerLinkTest, MissingCodecOrChannel) {
    std::string value = "untouched";
    // The codec is checked before anything is sent, so reads, writes and groups all give the same
    // status, even for a group with no items.
    link.DropCodec();
    EXPECT_EQ(link.Get(kStatusWord, value), status::kNoCodec);
    EXPECT_EQ(link.Set(6, "1"), status::kNoCodec);
    Message group(message_type::kGet);
    EXPECT_EQ(link.SendGroup(&group), status::kNoCodec);
    EXPECT_EQ(value, "untouched");

    // Connect is never called on this link, so it has a codec but no channels.
    FinalLink<ScriptedLink> bare(nullptr, 0);
    Recorder seen;
    EXPECT_EQ(0, bare.Register(kCommState, &seen));
    EXPECT_EQ(bare.Get(kStatusWord, value), status::kWriteFailed);
    EXPECT_EQ(value, "untouched");
    // Without a channel there is no connection that could have been lost.
    EXPECT_EQ(seen.CountOf(kCommState, "381"), 0);
    EXPECT_EQ(0, bare.Unregister(kCommState, &seen));
}

TEST_F(ServerLinkTest, OneLostReportPerFailure) {
    // The write itself fails here, so the exchange never gets as far as waiting for a reply.
    link.command->SetWriteResult(status::kSendFailed);
    std::string value;
    EXPECT_EQ(link.Get(kStatusWord, value), status::kSendFailed);
    EXPECT_EQ(owner.CountOf(kCommState, "381"), 1);
    EXPECT_TRUE(link.Busy());
    // Later requests are refused without touching the broken connection.
    EXPECT_EQ(link.Get(kStatusWord, value), status::kLinkBusy);
    EXPECT_EQ(owner.CountOf(kCommState, "381"), 1);

    // Once the link is known to communicate again, a new failure is reported again.
    link.command->SetWriteResult(0);
    Revive();
    // This time the write succeeds and the read fails: with the responder removed, the queued
    // status is the first thing the read meets.
    link.command->FeedStatus(status::kPeerClosed);
    link.command->SetResponder(nullptr);
    EXPECT_EQ(link.Get(kStatusWord, value), status::kPeerClosed);
    EXPECT_EQ(owner.CountOf(kCommState, "381"), 2);

    // A closed channel or a stopping link reports nothing.
    Revive();
    (void)link.command->Close();  // a scripted channel closes without fail
    EXPECT_EQ(link.Get(kStatusWord, value), status::kReadFailed);
    (void)link.command->Open();
    Revive();
    // Setting the poll wait event is how the link learns that it is stopping, so the failed read
    // that follows is not reported as a loss.
    EXPECT_EQ(0, link.PollWaitEvent().Set());
    EXPECT_EQ(link.Get(kStatusWord, value), status::kReadFailed);
    // The count is still 2, which covers both the closed channel and the stopping link.
    EXPECT_EQ(owner.CountOf(kCommState, "381"), 2);
}

// A failed exchange leaves the caller's buffer as it was; after kValueKept the item's value is
// copied all the same (empty here: nothing was decoded).
TEST_F(ServerLinkTest, FailedGetTouchesTheBufferOnlyAfterValueKept) {
    // The scripted write result is also the status that Get must return, so one field serves for
    // both.
    struct Row {
        int32_t writeResult;
        const char* after;
    };
    for (const Row& row : {Row{status::kSendFailed, "untouched"}, Row{status::kValueKept, ""},
                           Row{status::kReadFailed, "untouched"}}) {
        link.command->SetWriteResult(row.writeResult);
        std::string value = "untouched";
        EXPECT_STATUS(link.Get(kStatusWord, value), row.writeResult);
        EXPECT_EQ(value, row.after) << status::StatusName(row.writeResult);
        // Each row must start from a working, idle link, or the next Get would be refused before
        // its write result mattered.
        link.command->SetWriteResult(0);
        Revive();
    }
}

// Each row scripts how the reply to one Get arrives; the Get after it must work normally.
TEST_F(ServerLinkTest, FramingTable) {
    // The script receives the request because a good reply has to carry its id. Each string it
    // returns is fed as a separate chunk, and value is what the caller's buffer must hold
    // afterwards, "before" meaning it was not touched.
    struct Row {
        const char* name;
        std::function<std::vector<std::string>(const std::string& request)> script;
        int32_t result;
        std::string value;
    };
    const std::string big(5000, 'v');
    auto reply = [](const std::string& request, const std::string& value = "8") {
        return ReplyTo(request, {{kStatusWord, value}});
    };
    const std::vector<Row> rows = {
        {"one chunk", [&](const std::string& r) { return Chunks(reply(r), 1); }, 0, "8"},
        {"two chunks", [&](const std::string& r) { return Chunks(reply(r), 2); }, 0, "8"},
        {"five chunks", [&](const std::string& r) { return Chunks(reply(r), 5); }, 0, "8"},
        {"prefix cut",
         [&](const std::string& r) {
             // The first chunk is just two characters without a bar, so the link has to read on
             // before it knows the length.
             std::string text = reply(r);
             return std::vector<std::string>{text.substr(0, 2), text.substr(2)};
         },
         0, "8"},
        {"larger than the first buffer",
         [&](const std::string& r) { return Chunks(reply(r, big), 3); }, 0, big},
        {"over 65534",
         [](const std::string&) { return std::vector<std::string>{"70000|1|meadow|0|1|"}; },
         status::kReadFailed, "before"},
        {"no bar in the first bytes",
         [](const std::string&) { return std::vector<std::string>{"12345678901234567890"}; },
         status::kReadFailed, "before"},
        {"letters in the length",
         [](const std::string&) { return std::vector<std::string>{"0x1|1|meadow|"}; },
         status::kReadFailed, "before"},
        {"length shorter than its field",
         [](const std::string&) { return std::vector<std::string>{"003|1|"}; }, status::kReadFailed,
         "before"},
        // The prefix announces fewer bytes than the message has: what it frames is cut.
        {"prefix one short",
         [&](const std::string& r) {
             // One byte short loses just the closing bar, so the value would still look whole; the
             // missing bar has to give it away.
             return std::vector<std::string>{WithPrefixChangedBy(reply(r, "16"), -1)};
         },
         status::kReadFailed, "before"},
        {"prefix two short",
         [&](const std::string& r) {
             // Two bytes short, the frame would end in "~1" instead of "~16|". Accepting it would
             // hand the caller a believable but wrong value.
             return std::vector<std::string>{WithPrefixChangedBy(reply(r, "16"), -2)};
         },
         status::kReadFailed, "before"},
        {"short message",
         [&](const std::string& r) {
             std::string text = reply(r);
             // The last three bytes never come, so the read has to run out of time and fail.
             return std::vector<std::string>{text.substr(0, text.size() - 3)};
         },
         status::kReadFailed, "before"},
        {"unreadable header",
         [](const std::string&) {
             // The framing is right, but x, y and z stand where the type, the id and the server
             // status belong.
             return std::vector<std::string>{WrenCodec::WithLengthPrefix("|1|meadow|x|y|z|")};
         },
         status::kReadFailed, "before"},
    };
    // Some rows fail by waiting for bytes that never arrive; short waits keep the table quick.
    link.SetWaits(200, 200);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The responder refers to the row and not to a copy. That holds because Serve replaces it
        // before the loop moves on.
        link.command->SetResponder([&row](RespondingEndpoint& channel, const std::string& request) {
            for (const std::string& chunk : row.script(request)) {
                channel.Feed(chunk);
            }
        });
        std::string value = "before";
        EXPECT_EQ(link.Get(kStatusWord, value), row.result);
        EXPECT_EQ(value, row.value);
        // Failed rows must also leave nothing unread, or the remains would be taken for the start
        // of the next reply.
        EXPECT_TRUE(link.command->Drained());
        EXPECT_EQ(owner.CountOf(kCommState, "381"), row.result == 0 ? 0 : 1);

        Revive();
        owner.Clear();
        // A value different from the "8" of the good rows shows that the second Get was answered
        // by its own reply and not by leftovers.
        link.command->Serve({{kStatusWord, "16"}});
        EXPECT_EQ(link.Get(kStatusWord, value), 0);
        EXPECT_EQ(value, "16");
        EXPECT_TRUE(link.PendingCommandBytes().empty());
    }
}

TEST_F(ServerLinkTest, BytesAfterAReplyStartTheNextRead) {
    // Two replies in one read (the first shorter than the first read): the second answers the
    // next request.
    link.command->SetResponder([](RespondingEndpoint& channel, const std::string& request) {
        // Field 4 of a request is its id, counting the length field as 0; a reply must carry the
        // same id to be accepted.
        std::string id = testing::WireFields(request).at(4);
        // The second reply is made with an id one higher, which is the id the link will give its
        // next request.
        channel.Feed(WrenCodec::WithLengthPrefix("|1|m|0|" + id + "|0|0|") +
                     ReplyTo(request, {{kStatusWord, "24"}}, 0, 1));
    });
    std::string value = "before";
    // The first reply names no item: it read nothing.
    EXPECT_EQ(link.Get(kStatusWord, value), status::kNotResolved);
    EXPECT_EQ(value, "before");
    // Nothing answers the second request on the channel, so its value can only come from the bytes
    // kept after the first reply.
    link.command->SetResponder(nullptr);
    EXPECT_EQ(link.Get(kStatusWord, value), 0);
    EXPECT_EQ(value, "24");
    EXPECT_TRUE(link.PendingCommandBytes().empty());
    EXPECT_TRUE(link.command->Drained());
}

TEST_F(ServerLinkTest, ReadMessageKeepsWhatFollowsAMessage) {
    const std::string first = WrenCodec::WithLengthPrefix("|1|m|5|");
    const std::string second = WrenCodec::WithLengthPrefix("|1|m|6|");
    // One read brings two whole messages and the first four characters of a third, which is a
    // repeat of the second; the next read brings the rest of it.
    link.alert->Feed(first + second + second.substr(0, 4));
    link.alert->Feed(second.substr(4));
    MessageBuffer buffer;
    std::string text;
    EXPECT_EQ(link.ReadMessage(link.alert, buffer, text), 0);
    EXPECT_EQ(text, first);
    EXPECT_EQ(buffer.pending, second + second.substr(0, 4));
    // The first round is served from the buffer alone; the second has to join the four kept
    // characters with the next chunk.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(link.ReadMessage(link.alert, buffer, text), 0);
        EXPECT_EQ(text, second);
    }
    EXPECT_TRUE(buffer.pending.empty());
    // A quiet channel is not a failure: the status is 0 and the empty text says that no message
    // came.
    EXPECT_EQ(link.ReadMessage(link.alert, buffer, text), 0);
    EXPECT_EQ(text, "");
    link.alert->FeedStatus(status::kPeerClosed);
    EXPECT_EQ(link.ReadMessage(link.alert, buffer, text), status::kPeerClosed);
}

TEST_F(ServerLinkTest, AnswersToEarlierRequestsAreDropped) {
    link.SetWaits(200, 300);
    link.command->SetResponder([](RespondingEndpoint& channel, const std::string& request) {
        // The shifts of -1 and -2 give the ids of earlier requests, whatever order they come in;
        // the link must read past both to reach its own answer.
        channel.Feed(ReplyTo(request, {{kStatusWord, "stale"}}, 0, -1));
        channel.Feed(ReplyTo(request, {{kStatusWord, "older"}}, 0, -2));
        channel.Feed(ReplyTo(request, {{kStatusWord, "8"}}));
    });
    std::string value;
    EXPECT_EQ(link.Get(kStatusWord, value), 0);
    EXPECT_EQ(value, "8");

    // Nothing but stale answers: no reply.
    link.command->SetResponder([](RespondingEndpoint& channel, const std::string& request) {
        channel.Feed(ReplyTo(request, {{kStatusWord, "stale"}}, 0, -1));
    });
    value = "before";
    // The dropped answer does not count as a reply, so the request runs out of time and the link
    // is lost as if nothing had come.
    EXPECT_EQ(link.Get(kStatusWord, value), status::kReadFailed);
    EXPECT_EQ(value, "before");
    EXPECT_EQ(owner.CountOf(kCommState, "381"), 1);
}

TEST_F(ServerLinkTest, PollMessageHoldsEachObservedPollableCodeOnce) {
    Recorder a, b;
    // The fixture's observer is already registered for kCommState, so the empty text shows that
    // this code is not polled.
    EXPECT_EQ(link.PollRequestTextForTests(), "");
    EXPECT_EQ(0, link.Register(kCommState, &a));
    EXPECT_EQ(0, link.Register(401, &a));
    // Code 401 can be observed but is not polled either, so there is still nothing to ask for.
    EXPECT_EQ(link.PollRequestTextForTests(), "");
    EXPECT_EQ(0, link.Register(kStatusWord, &a));
    EXPECT_EQ(0, link.Register(kStatusWord, &b));
    EXPECT_EQ(link.Register(kStatusWord, &b), status::kAlreadyRegistered);
    EXPECT_EQ(0, link.Register(6, &b));
    // Two observers share kStatusWord, yet it is asked for once, and the codes keep the order in
    // which they were first registered.
    EXPECT_EQ(RequestCodes(link.PollRequestTextForTests()), (std::vector<int32_t>{kStatusWord, 6}));

    EXPECT_EQ(0, link.PollCycle());
    ASSERT_EQ(Writes(), 1u);
    EXPECT_EQ(RequestCodes(link.command->Writes()[0]), (std::vector<int32_t>{kStatusWord, 6}));
    EXPECT_EQ(a.ValuesOf(kStatusWord), std::vector<std::string>{"8"});
    EXPECT_EQ(b.ValuesOf(kStatusWord), std::vector<std::string>{"8"});
    EXPECT_EQ(b.ValuesOf(6), std::vector<std::string>{"230"});

    // One observer leaving keeps the code polled for the other.
    EXPECT_EQ(0, link.Unregister(kStatusWord, &a));
    EXPECT_EQ(0, link.PollCycle());
    EXPECT_EQ(RequestCodes(link.command->Writes().back()), (std::vector<int32_t>{kStatusWord, 6}));
    EXPECT_EQ(b.ValuesOf(kStatusWord).size(), 2u);
    // The observer that left keeps its single value from the first pass, while the other now has
    // two.
    EXPECT_EQ(a.ValuesOf(kStatusWord).size(), 1u);

    EXPECT_EQ(0, link.Unregister(kStatusWord, &b));
    EXPECT_EQ(0, link.PollCycle());
    EXPECT_EQ(RequestCodes(link.command->Writes().back()), std::vector<int32_t>{6});
    EXPECT_EQ(0, link.Unregister(6, &b));
    EXPECT_EQ(link.PollRequestTextForTests(), "");
    std::size_t before = Writes();
    // With no code left to poll, the pass succeeds without writing an empty request.
    EXPECT_EQ(0, link.PollCycle());
    EXPECT_EQ(Writes(), before);
    EXPECT_EQ(0, link.Unregister(kCommState, &a));
    EXPECT_EQ(0, link.Unregister(401, &a));
}

// A failed poll loses the link but not its poll message: once the link communicates again the
// next pass polls the same codes, with no new registration.
TEST_F(ServerLinkTest, FailedPollKeepsThePollMessageForWhenTheLinkIsUpAgain) {
    Recorder a;
    EXPECT_EQ(0, link.Register(kStatusWord, &a));
    link.command->SetResponder(nullptr);
    // The pass returns 0 although its request got no reply; the failure shows in the loss report
    // and the busy link instead.
    EXPECT_EQ(0, link.PollCycle());
    EXPECT_EQ(owner.CountOf(kCommState, "381"), 1);
    EXPECT_TRUE(link.Busy());
    EXPECT_EQ(RequestCodes(link.PollRequestTextForTests()), std::vector<int32_t>{kStatusWord});

    Revive();
    link.command->Serve({{kStatusWord, "8"}, {6, "230"}});
    std::size_t before = Writes();
    EXPECT_EQ(0, link.PollCycle());
    ASSERT_EQ(Writes(), before + 1);
    EXPECT_EQ(RequestCodes(link.command->Writes().back()), std::vector<int32_t>{kStatusWord});
    EXPECT_EQ(a.ValuesOf(kStatusWord), std::vector<std::string>{"8"});
    std::string value;
    EXPECT_EQ(link.Get(6, value), 0);

    EXPECT_EQ(0, link.Register(6, &a));
    EXPECT_EQ(0, link.PollCycle());
    EXPECT_EQ(RequestCodes(link.command->Writes().back()), (std::vector<int32_t>{kStatusWord, 6}));
    // The count of 1 is from the failed poll; the passes after the recovery must not have added
    // another.
    EXPECT_EQ(owner.CountOf(kCommState, "381"), 1);
    EXPECT_EQ(0, link.Unregister(kStatusWord, &a));
    EXPECT_EQ(0, link.Unregister(6, &a));
}

TEST_F(ServerLinkTest, NoCommunicationSendsNoPollsButAsksForTheStateAgain) {
    Recorder a;
    EXPECT_EQ(0, link.Register(kStatusWord, &a));
    link.command->Serve({{kStatusWord, "8"}, {kCommState, "301"}});
    AttributeUpdate none(kCommState, "301");
    EXPECT_EQ(0, link.Notify(&none));

    EXPECT_EQ(0, link.PollCycle());
    std::vector<std::string> writes = link.command->Writes();
    ASSERT_EQ(writes.size(), 1u);
    // The pass asks for the state alone. The answer is still 301, so it stops there and the
    // observer gets nothing.
    EXPECT_EQ(RequestCodes(writes[0]), std::vector<int32_t>{kCommState});
    EXPECT_EQ(link.LinkState(), kLinkNoCommunication);
    EXPECT_TRUE(a.All().empty());
    std::string value;
    EXPECT_EQ(link.Get(kStatusWord, value), 0);

    // The server has its UPS again: the same pass polls.
    link.command->Serve({{kStatusWord, "8"}, {kCommState, "302"}});
    EXPECT_EQ(0, link.PollCycle());
    writes = link.command->Writes();
    // The four writes are the state request of the first pass, the single Get, then the state
    // request and the poll of the second pass.
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(RequestCodes(writes[2]), std::vector<int32_t>{kCommState});
    EXPECT_EQ(RequestCodes(writes[3]), std::vector<int32_t>{kStatusWord});
    EXPECT_EQ(link.LinkState(), kLinkCommunicating);
    EXPECT_EQ(a.ValuesOf(kStatusWord), std::vector<std::string>{"8"});
    EXPECT_EQ(0, link.Unregister(kStatusWord, &a));
}

TEST_F(ServerLinkTest, ObserverMayChangeRegistrationsDuringAPoll) {
    Recorder a, b;
    // This runs while the poll is still handing out its values: it drops the code being delivered,
    // adds a new one and starts another exchange on the same link.
    a.onNotify = [&](const AttributeUpdate&) {
        EXPECT_EQ(0, link.Unregister(kStatusWord, &a));
        EXPECT_EQ(0, link.Register(8, &a));
        std::string value;
        EXPECT_EQ(0, link.Get(6, value));
    };
    EXPECT_EQ(0, link.Register(kStatusWord, &a));
    EXPECT_EQ(0, link.Register(6, &b));
    link.command->Serve({{kStatusWord, "8"}, {6, "230"}, {8, "50"}});
    EXPECT_EQ(0, link.PollCycle());
    EXPECT_EQ(a.ValuesOf(kStatusWord), std::vector<std::string>{"8"});
    // The value of code 6 from the poll still arrives, although the registrations changed and
    // another reply was read in between.
    EXPECT_EQ(b.ValuesOf(6), std::vector<std::string>{"230"});
    // The new code goes to the end of the poll message, after the one that stayed.
    EXPECT_EQ(RequestCodes(link.PollRequestTextForTests()), (std::vector<int32_t>{6, 8}));
    a.onNotify = nullptr;
    EXPECT_EQ(0, link.Unregister(8, &a));
    EXPECT_EQ(0, link.Unregister(6, &b));
}

TEST_F(ServerLinkTest, PushedMessagesReachTheObservers) {
    Recorder a;
    EXPECT_EQ(0, link.Register(kStatusWord, &a));
    EXPECT_EQ(0, link.Register(2040, &a));
    // A type-8 message with sub-values, then a split status word, then two in one piece.
    link.alert->Feed(Pushed(2040, "3", {{2041, "Power failure"}, {2042, "12/16/26"}}));
    for (const std::string& chunk : Chunks(Pushed(kStatusWord, "16"), 4)) {
        link.alert->Feed(chunk);
    }
    link.alert->Feed(Pushed(kStatusWord, "1") + Pushed(kStatusWord, "0"));
    // As many calls as pieces fed: one for code 2040, four for the split status word and one for
    // the pair.
    for (int i = 0; i < 6; ++i) {
        link.CheckAlerts();
    }

    std::vector<Recorder::Seen> seen = a.All();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].code, 2040);
    EXPECT_EQ(seen[0].value, "3");
    EXPECT_EQ(seen[0].subValues, (std::vector<std::pair<int32_t, std::string>>{
                                     {2041, "Power failure"}, {2042, "12/16/26"}}));
    EXPECT_EQ(a.ValuesOf(kStatusWord), (std::vector<std::string>{"16", "1", "0"}));
    EXPECT_EQ(0, link.Unregister(kStatusWord, &a));
    EXPECT_EQ(0, link.Unregister(2040, &a));
}

// Whoever an observer wakes for the values it is handed (the console's user-interface thread)
// is woken once for all the values of one poll reply or one pushed message: each notification
// runs inside a batch, whose flush comes after the last of them.
std::atomic<int> gBatchFlushes{0};
// Plays the part of waking a receiver. It is deferred once for each value, and the count shows how
// often it really ran.
void CountBatchFlush() {
    ++gBatchFlushes;
}

TEST_F(ServerLinkTest, TheValuesOfOnePassOrOnePushedMessageWakeTheirReceiversOnce) {
    Recorder a;
    std::vector<std::pair<bool, int>> held;  // deferred, and the flushes run by then
    a.onNotify = [&](const AttributeUpdate&) {
        // Defer returns true inside a batch. Storing the flush count beside it shows whether a
        // flush came between two values.
        held.emplace_back(platform::WakeBatch::Defer(CountBatchFlush), gBatchFlushes.load());
    };
    EXPECT_EQ(0, link.Register(kStatusWord, &a));
    EXPECT_EQ(0, link.Register(6, &a));
    struct Case {
        const char* what;
        std::function<void()> deliver;
    };
    const Case cases[] = {
        {"a poll pass", [&] { EXPECT_EQ(0, link.PollCycle()); }},
        {"a pushed message",
         [&] {
             link.alert->Feed(WrenCodec::WithLengthPrefix(
                 "|1|meadow|0|77|0|0|" + std::to_string(kStatusWord) + "~16|6~231|"));
             // The message needs one read; the further calls find nothing and must not cause
             // another flush.
             for (int i = 0; i < 3; ++i) {
                 link.CheckAlerts();
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        held.clear();
        // The counter is shared by both cases and never reset, so each case compares with its own
        // starting value.
        const int before = gBatchFlushes.load();
        c.deliver();
        ASSERT_EQ(held.size(), 2u);
        for (const auto& [deferred, flushes] : held) {
            EXPECT_TRUE(deferred);
            EXPECT_EQ(flushes, before) << "flushed before the last value was handed out";
        }
        // Two values deferred the same function, and it ran once, after both had been delivered.
        EXPECT_EQ(gBatchFlushes.load(), before + 1);
    }
    // Outside a delivery nothing is held.
    EXPECT_FALSE(platform::WakeBatch::Defer(CountBatchFlush));
    EXPECT_EQ(0, link.Unregister(kStatusWord, &a));
    EXPECT_EQ(0, link.Unregister(6, &a));
}

// An observer's answer to one item of a pushed message is nobody's business but its own: the
// items after it still reach their observers.
TEST_F(ServerLinkTest, EveryItemOfAPushedMessageIsDeliveredWhateverAnObserverAnswers) {
    // An observer that answers each update with an error and counts the calls, so that a repeated
    // delivery would show as well.
    class Refuser : public Observable {
      public:
        int32_t Notify(AttributeUpdate*) override {
            ++calls;
            return status::kBadHeader;
        }
        int calls = 0;
    };
    Refuser first;
    Recorder rest;
    EXPECT_EQ(0, link.Register(2040, &first));
    EXPECT_EQ(0, link.Register(kStatusWord, &rest));
    EXPECT_EQ(0, link.Register(6, &rest));
    // The refused code 2040 stands first in the message, so stopping at its error would lose both
    // items behind it.
    link.alert->Feed(WrenCodec::WithLengthPrefix("|1|meadow|0|77|0|0|2040~3|" +
                                                 std::to_string(kStatusWord) + "~16|6~231|"));
    for (int i = 0; i < 3; ++i) {
        link.CheckAlerts();
    }

    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(rest.ValuesOf(kStatusWord), std::vector<std::string>{"16"});
    EXPECT_EQ(rest.ValuesOf(6), std::vector<std::string>{"231"});
    EXPECT_EQ(0, link.Unregister(2040, &first));
    EXPECT_EQ(0, link.Unregister(kStatusWord, &rest));
    EXPECT_EQ(0, link.Unregister(6, &rest));
}

// Twenty pushed status words, "0" to "19", each in a read of its own.
void FeedTwentyPushes(RespondingEndpoint& channel) {
    for (int i = 0; i < 20; ++i) {
        channel.Feed(Pushed(kStatusWord, std::to_string(i)));
    }
}

std::vector<std::string> ZeroToNineteen() {
    std::vector<std::string> values;
    for (int i = 0; i < 20; ++i) {
        values.push_back(std::to_string(i));
    }
    return values;
}

// Whatever the server put on the alert channel before them, the valid pushes that follow all
// arrive, on the same connection; the failure is logged and nothing is reported lost.
TEST_F(ServerLinkTest, AlertChannelFindsTheNextFrameAfterGarbage) {
    // The value 99 lies outside the 0 to 19 of the good pushes, so a damaged copy that was
    // delivered after all would show up in the comparison.
    const std::string push = Pushed(kStatusWord, "99");
    // The length 17 is given so that the string keeps its two NULs and what follows them. The
    // prefix that is 2 too large reaches into the first good push, which must still arrive whole.
    // The prefix 65000 asks for far more bytes than the twenty pushes bring, so the link has to
    // give up waiting and search what it already holds.
    const std::vector<std::pair<const char*, std::string>> rows = {
        {"2000 bytes without a bar", std::string(2000, 'x')},
        {"digits without a bar", std::string(300, '7')},
        {"bars, digits and NULs", std::string("12|x|0|00|\0\0|||9|", 17)},
        {"prefix short of its message", WithPrefixChangedBy(push, -2)},
        {"prefix past its message", WithPrefixChangedBy(push, 2)},
        {"a frame that does not end in a bar", WrenCodec::WithLengthPrefix("|1|m|0|1|0|0|210~5")},
        {"a prefix that promises too much", "65000|1|meadow|0|1|0|0|"},
    };
    link.SetWaits(200, 200);
    for (const auto& [name, garbage] : rows) {
        SCOPED_TRACE(name);
        testing::CaptureLogger log;
        Recorder seen;
        EXPECT_EQ(0, link.Register(kStatusWord, &seen));
        RespondingEndpoint* channel = link.alert;
        channel->Feed(garbage);
        FeedTwentyPushes(*channel);
        // The limit of 40 ends the loop if the link stops reading; the extra call after it handles
        // what was read but not yet delivered.
        for (int i = 0; i < 40 && !channel->Drained(); ++i) {
            link.CheckAlerts();
        }
        link.CheckAlerts();
        EXPECT_EQ(seen.ValuesOf(kStatusWord), ZeroToNineteen());
        // The same channel object and a count of 1 together show that the link recovered without
        // opening a new connection.
        EXPECT_EQ(link.alert, channel);
        EXPECT_EQ(link.alertChannels, 1);
        std::vector<std::string> reports = log.Take();
        // An assertion that ends the test, because the first report is read next.
        ASSERT_FALSE(reports.empty());
        EXPECT_NE(reports[0].find("Alert channel"), std::string::npos) << reports[0];
        EXPECT_EQ(owner.CountOf(kCommState, "381"), 0);
        EXPECT_EQ(0, link.Unregister(kStatusWord, &seen));
    }
}

// A server that sends nothing but garbage gets its alert connection closed and opened again;
// pushes on the new one arrive.
TEST_F(ServerLinkTest, AlertChannelIsReopenedAfterRepeatedFramingFailures) {
    link.SetWaits(200, 200);
    testing::CaptureLogger log;
    Recorder seen;
    EXPECT_EQ(0, link.Register(kStatusWord, &seen));
    RespondingEndpoint* first = link.alert;
    int bursts = 0;
    while (link.alertChannels == 1 && bursts < 20) {
        // Each burst has no bar and so fails as a frame; the changing letter tells the bursts
        // apart, "garbage a", "garbage b" and so on.
        first->Feed(std::string("garbage ") + static_cast<char>('a' + bursts++));
        link.CheckAlerts();
    }
    EXPECT_GT(bursts, 1);  // one failure is not enough
    EXPECT_LT(bursts, 20);
    ASSERT_EQ(link.alertChannels, 2);
    // The new channel was opened by the link itself, since Connect is not called again.
    EXPECT_EQ(link.alert->Opens(), 1);
    // From here on link.alert is the new channel. The pointer in first must not be used any more,
    // because the link owned that channel and has replaced it.
    FeedTwentyPushes(*link.alert);
    for (int i = 0; i < 30; ++i) {
        link.CheckAlerts();
    }
    EXPECT_EQ(seen.ValuesOf(kStatusWord), ZeroToNineteen());
    EXPECT_EQ(owner.CountOf(kCommState, "381"), 0);
    EXPECT_FALSE(log.Take().empty());
    EXPECT_EQ(0, link.Unregister(kStatusWord, &seen));
}

// A closed or failing alert connection is opened again; when that fails, the loss is reported
// once and the link is marked lost.
TEST_F(ServerLinkTest, ClosedAlertChannelIsReopenedElseTheLossIsReportedOnce) {
    testing::CaptureLogger log;
    Recorder seen;
    EXPECT_EQ(0, link.Register(kStatusWord, &seen));
    for (int32_t failure : {status::kPeerClosed, status::kReceiveFailed}) {
        SCOPED_TRACE(failure);
        // The count grows by one in each round, so the check is relative to where the round began.
        int before = link.alertChannels;
        link.alert->FeedStatus(failure);
        link.CheckAlerts();
        ASSERT_EQ(link.alertChannels, before + 1);
        EXPECT_EQ(link.alert->Opens(), 1);
        // The status number doubles as the pushed value, which gives each round a value of its own
        // to count.
        link.alert->Feed(Pushed(kStatusWord, std::to_string(failure)));
        link.CheckAlerts();
        EXPECT_EQ(seen.CountOf(kStatusWord, std::to_string(failure)), 1);
    }
    EXPECT_EQ(owner.CountOf(kCommState, "381"), 0);

    // The hook runs as OpenChannel makes a channel, before the link opens it, so each new alert
    // channel from here on refuses to open. The command channel is left alone.
    link.onChannel = [](RespondingEndpoint& channel, ChannelKind kind) {
        if (kind == ChannelKind::kAlert) {
            channel.SetOpenResult(status::kConnectFailed);
        }
    };
    link.alert->FeedStatus(status::kPeerClosed);
    // Several calls follow the one failure, so a link that reported the loss on each attempt would
    // push the count above 1.
    for (int i = 0; i < 5; ++i) {
        link.CheckAlerts();
    }
    EXPECT_EQ(owner.CountOf(kCommState, "381"), 1);
    EXPECT_TRUE(link.Busy());
    EXPECT_FALSE(log.Take().empty());
    EXPECT_EQ(0, link.Unregister(kStatusWord, &seen));
}

}  // namespace
}  // namespace kestrel
