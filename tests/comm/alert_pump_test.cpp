// The alert rule every link runs, over a channel whose receives are scripted.
#include "comm/alert_pump.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "foundation/status.h"
#include "tests/comm/capture_logger.h"
#include "tests/comm/server_link_fixture.h"

namespace kestrel {
namespace {

using testing::Recorder;
using testing::ScriptedLink;
using Received = AlertPump::Received;

// One receive: what it finds, and the text of a message.
struct Step {
    Received found;
    std::string text;
};

Step Message(std::string text) {
    return {Received::kMessage, std::move(text)};
}
const Step kBad{Received::kMalformed, ""};
const Step kClosed{Received::kClosed, ""};
const Step kFailed{Received::kFailed, ""};

// Hands out the script in order, then nothing; each reconnect answers the next result (0 once
// they run out).
class ScriptedSource : public AlertPump::Source {
  public:
    ScriptedSource(std::vector<Step> script, std::vector<int32_t> reconnects)
        : script_(script.begin(), script.end()),
          reconnects_(reconnects.begin(), reconnects.end()) {}

    // Answers at once and does not touch the thread. The tests call Check themselves, so the
    // script alone sets the pace.
    bool AwaitAlerts(Thread&, bool) override { return true; }
    Received ReceiveAlert(std::string& text) override {
        if (script_.empty()) {
            // The end of the script looks like a quiet channel and not like a closed one, so extra
            // checks cause no reopening.
            return Received::kNothing;
        }
        // Copied before pop_front, which destroys the element that front refers to.
        Step step = script_.front();
        script_.pop_front();
        text = step.text;
        return step.found;
    }
    // Stored as a string of its own, since the view need not stay valid after the call.
    void DeliverAlert(std::string_view text) override { delivered.emplace_back(text); }
    Status ReconnectAlerts() override {
        // Counted before the result is known, so that a reopening that fails is counted too.
        ++reconnectsAsked;
        if (reconnects_.empty()) {
            return Status::kOk;
        }
        int32_t result = reconnects_.front();
        reconnects_.pop_front();
        return ToStatus(result);
    }

    std::vector<std::string> delivered;
    int reconnectsAsked = 0;

  private:
    std::deque<Step> script_;
    std::deque<int32_t> reconnects_;
};

// The first number is how many malformed messages in a row cause a reopening, with 0 for never.
// The second is how many reopenings are allowed without a whole message between them, with 0 for
// none.
constexpr AlertPump::Rule kStream = {"Alert channel", "a malformed message", "was closed", 2, 2};
constexpr AlertPump::Rule kInStep = {"Alert pipe", "an over-long message", "was closed", 0, 2};
constexpr AlertPump::Rule kNoReopening = {"Alert queue", "a message", "was closed", 0, 0};

TEST(AlertPumpTest, SkipsReopensAndReportsTheLossOnceByItsRule) {
    struct Case {
        const char* what;
        AlertPump::Rule rule;
        std::vector<Step> script;
        std::vector<int32_t> reconnects;
        // Often more than the script needs, to show that further checks repeat neither the log
        // lines nor the loss report.
        int checks;
        std::vector<std::string> delivered;
        int reconnectsAsked;
        std::vector<std::string> log;
        bool lost;
    };
    // A reopening ends its check, and the next check reads on. In the row with a, b and c, three
    // reopenings pass although the limit is 2, because each whole message starts the count afresh.
    // In the row with three closings in a row, the first two use up the limit and the third is the
    // loss, so "never" stays undelivered.
    const Case cases[] = {
        {"bad messages are skipped, the first of a run logged, up to the next whole one",
         kStream,
         {kBad, Message("a"), kBad, Message("b")},
         {},
         1,
         {"a", "b"},
         0,
         {"Alert channel of localhost: a malformed message was skipped",
          "Alert channel of localhost: a malformed message was skipped"},
         false},
        {"a run of bad ones opens the channel anew; the next check reads the new one",
         kStream,
         {kBad, kBad, Message("a")},
         {},
         2,
         {"a"},
         1,
         {"Alert channel of localhost: a malformed message was skipped",
          "Alert channel of localhost sends no whole message: connected again"},
         false},
        {"a channel that stays in step is never opened anew for bad messages",
         kInStep,
         {kBad, kBad, kBad, kBad, kBad, Message("a")},
         {},
         1,
         {"a"},
         0,
         {"Alert pipe of localhost: an over-long message was skipped"},
         false},
        {"closed or failed: opened anew; a whole message allows new reopenings",
         kStream,
         {kClosed, Message("a"), kFailed, Message("b"), kClosed, Message("c")},
         {},
         6,
         {"a", "b", "c"},
         3,
         {"Alert channel of localhost was closed: connected again",
          "Alert channel of localhost failed: connected again",
          "Alert channel of localhost was closed: connected again"},
         false},
        {"reopenings without a whole message between run out",
         kStream,
         {kClosed, kClosed, kClosed, Message("never")},
         {},
         5,
         {},
         2,
         {"Alert channel of localhost was closed: connected again",
          "Alert channel of localhost was closed: connected again",
          "Alert channel of localhost was closed and cannot be opened again"},
         true},
        {"a reopening that fails gives up at once",
         kInStep,
         {kClosed, Message("never")},
         {status::kCannotOpen},
         3,
         {},
         1,
         {"Alert pipe of localhost was closed and cannot be opened again"},
         true},
        {"without reopening the first failure is the loss",
         kNoReopening,
         {kFailed, Message("never")},
         {},
         3,
         {},
         0,
         {"Alert queue of localhost failed and cannot be opened again"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::CaptureLogger log;
        FinalLink<ScriptedLink> link(nullptr, 0);
        // The link is connected and the owner registered before the pump runs, so that a loss has
        // someone to be reported to.
        link.Connect();
        Recorder owner;
        ASSERT_EQ(link.Register(kCommState, &owner), 0);
        ScriptedSource source(c.script, c.reconnects);
        // The pump works on the link and the source, so both are declared first and outlive it.
        AlertPump pump(link, source, c.rule);
        for (int i = 0; i < c.checks; ++i) {
            pump.Check();
        }
        EXPECT_EQ(source.delivered, c.delivered);
        EXPECT_EQ(source.reconnectsAsked, c.reconnectsAsked);
        EXPECT_EQ(log.Take(), c.log);
        // A loss reaches the owner as exactly one "381", however many checks follow. After it the
        // pump is no longer live and the link shows busy.
        EXPECT_EQ(owner.CountOf(kCommState, "381"), c.lost ? 1 : 0);
        EXPECT_EQ(pump.Live(), !c.lost);
        EXPECT_EQ(link.Busy(), c.lost);
        // The owner is destroyed before the link because it was declared later, so it must be
        // taken off the link here.
        EXPECT_EQ(link.Unregister(kCommState, &owner), 0);
    }
}

TEST(AlertPumpTest, OneCheckHandsOutABoundedShareAndTheNextTheRest) {
    FinalLink<ScriptedLink> link(nullptr, 0);
    link.Connect();
    std::vector<Step> script;
    // Six more than one check may hand out, so the first check stops at its limit and the second
    // delivers the remaining six.
    for (int i = 0; i < AlertPump::kAlertsPerCheck + 6; ++i) {
        script.push_back(Message(std::to_string(i)));
    }
    ScriptedSource source(script, {});
    AlertPump pump(link, source, kStream);
    pump.Check();
    EXPECT_EQ(source.delivered.size(), static_cast<std::size_t>(AlertPump::kAlertsPerCheck));
    pump.Check();
    // Has to stop the test on failure, because the next line calls back(), which needs a list that
    // is not empty.
    ASSERT_EQ(source.delivered.size(), script.size());
    EXPECT_EQ(source.delivered.back(), script.back().text);

    // A stopping link hands nothing more out.
    source.delivered.clear();
    // A new source and pump on the same link: the message is waiting before the shutdown, so only
    // the stopped link can hold it back.
    ScriptedSource after({Message("late")}, {});
    AlertPump stopped(link, after, kStream);
    link.Shutdown();
    stopped.Check();
    EXPECT_TRUE(after.delivered.empty());
}

}  // namespace
}  // namespace kestrel
