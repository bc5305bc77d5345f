// A save of the schedules without the window: what it decides for each list before anything is
// sent, how it checks each list against the server's before the first write, what it tells the
// user, and a list reloaded from the server or kept over it.

#include "scheduling/schedule_save.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/error_logger.h"
#include "foundation/status.h"
#include "scheduling/schedule_texts.h"
#include "tests/scheduling/fake_gateway.h"
#include "tests/scheduling/schedule_test_support.h"

namespace kestrel {
namespace {

using testing::At;
using testing::FakeGateway;
using testing::Hm;

// Answers each report with kOk and ignores its arguments, so a report made while a test runs has
// no effect on its result.
class QuietLogger : public ErrorLogger {
  public:
    Status Report(const char*, const char*, int32_t, int32_t) override { return Status::kOk; }
};

// Every request in order, as "get 149" or "set 149 text".
class RecordingGateway : public FakeGateway {
  public:
    // Logs before the base class answers, so a request that is made to fail still shows up in the
    // order of requests.
    Status GetAttribute(int32_t code, std::string& value) override {
        log.push_back("get " + std::to_string(code));
        return FakeGateway::GetAttribute(code, value);
    }
    // The text goes into the log exactly as sent, so comparing the log checks both the order of
    // the writes and their contents. A write that fails is logged too.
    Status SetAttribute(int32_t code, const std::string& value) override {
        log.push_back("set " + std::to_string(code) + " " + value);
        return FakeGateway::SetAttribute(code, value);
    }
    // Also holds the requests of the opening read, so a test that looks only at the save has to
    // clear it first.
    std::vector<std::string> log;
};

// Walks both lists because events of one type can sit in either: a calibration
// "Monthly,Sat,03:00#" is recurring, one on 2 January 2030 is a one-time event, and the two count
// as 2.
uint32_t CountOf(const EventSchedule& schedule, EventType type) {
    uint32_t count = 0;
    for (const PointerList* list : {&schedule.OneTimeEvents(), &schedule.RecurringEvents()}) {
        for (const ScheduledEvent* event : Events(*list)) {
            count += event->Type() == type ? 1 : 0;
        }
    }
    return count;
}

// Builds a list of whole, well-formed records, so that its length is the only reason it can be
// turned down.
std::string TooLongText() {
    std::string text;
    // Runs until the limit is passed, so the result is 1 to 16 characters over it, a record being
    // 16 long. With a limit of 20479, the figure in the refusal text further down, 1280 records
    // give 20480.
    while (text.size() <= kMaxScheduleText) {
        text += "Daily,Tue,05:00#";
    }
    return text;
}

// The self tests from each state the server's list can be read in, by each change the user can
// make: what the plan does with the list.
TEST(ScheduleSaveTest, ThePlanDecidesEveryListBeforeAnythingIsSent) {
    QuietLogger logger;
    enum class Change { kNone, kAdd, kDeleteAll, kAddMany };
    struct Case {
        const char* what;
        std::string server;
        // 0 lets the read succeed; any other value is the status that the read of 149 fails with.
        int32_t readStatus;
        Change change;
        bool onlyChanged;
        ListPlan expected;
    };
    // An unchanged list is left alone even where the writer would spell it differently
    // ("daily,tue,5:00#") or where it holds a record that makes no event (hour 25). An unread list
    // is refused only once the user has changed it, and a text over the limit counts as unread
    // although the gateway delivered it.
    const Case cases[] = {
        {"unchanged", "Daily,Tue,05:00#", 0, Change::kNone, true, ListPlan::kLeave},
        {"unchanged, all written", "Daily,Tue,05:00#", 0, Change::kNone, false, ListPlan::kWrite},
        {"unchanged, written otherwise", "daily,tue,5:00#", 0, Change::kNone, true,
         ListPlan::kLeave},
        {"unchanged with a record kept", "Daily,Mon,25:00#", 0, Change::kNone, true,
         ListPlan::kLeave},
        {"added to", "Daily,Tue,05:00#", 0, Change::kAdd, true, ListPlan::kWrite},
        {"emptied", "Daily,Tue,05:00#", 0, Change::kDeleteAll, true, ListPlan::kWrite},
        {"empty, added to", "", 0, Change::kAdd, true, ListPlan::kWrite},
        {"unread, unchanged", "Daily,Tue,05:00#", status::kTimeout, Change::kNone, true,
         ListPlan::kLeave},
        {"unread, added to", "Daily,Tue,05:00#", status::kTimeout, Change::kAdd, true,
         ListPlan::kUnread},
        {"too long to read, added to", TooLongText(), 0, Change::kAdd, true, ListPlan::kUnread},
        {"grown past what can be read back", "", 0, Change::kAddMany, true, ListPlan::kTooLong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeGateway gateway;
        // Only 149 gets a text. The fake answers 8022 and 150 with an empty string and kOk, so
        // those two lists are read as empty rather than as failed.
        gateway.texts[149] = c.server;
        if (c.readStatus != 0) {
            gateway.getFailures[149] = c.readStatus;
        }
        ScheduleTexts texts(&gateway);
        EventSchedule schedule;
        // The result is 1 even when 149 fails or is too long; that list's trouble only shows
        // later, in the plan.
        ASSERT_EQ(texts.ReadScheduleAttributes(schedule), 1);
        switch (c.change) {
            case Change::kNone:
                break;
            case Change::kAdd:
                schedule.Add(std::make_unique<SelfTestEvent>(At(2030, 1, 2, 3)));
                break;
            case Change::kDeleteAll:
                // Leaves the schedule empty, which is still a change: the plan must write the
                // empty list, or the server would keep the old record.
                schedule.DeleteAll();
                break;
            case Change::kAddMany:
                // A one-time record such as "Specific,01/01/30,03:00#" takes 24 characters, so
                // 1000 of them make 24000, well over the limit. Each falls on a day of its own, so
                // no two are equal.
                for (int32_t day = 0; day < 1000; ++day) {
                    schedule.Add(std::make_unique<SelfTestEvent>(At(2030, 1, 1, 3) +
                                                                 TimeSpan(day, 0, 0, 0)));
                }
                break;
        }
        const ScheduleWritePlan plan = texts.Plan(schedule, c.onlyChanged);
        // Index 2 is the self tests (149); 0 is the shutdowns (8022) and 1 the calibrations (150).
        EXPECT_EQ(plan.list[2], c.expected);
        EXPECT_EQ(plan.Refused(),
                  c.expected == ListPlan::kUnread || c.expected == ListPlan::kTooLong);
        // The untouched empty lists are left alone, or written when all are.
        EXPECT_EQ(plan.list[0], c.onlyChanged ? ListPlan::kLeave : ListPlan::kWrite);
        // The plan carries the server's text as it was read, even one that is too long, and an
        // empty string after a failed read. SaveScheduleTexts gets only the gateway and the plan,
        // so whatever it compares with must travel in the plan.
        EXPECT_EQ(plan.read[2], c.readStatus == 0 ? c.server : "");
    }
}

// Each list the plan writes is read again first; any that changed or cannot be read stops the
// save before its first write. Then every list is written in order, a failure not stopping the
// next.
TEST(ScheduleSaveTest, EveryListIsComparedWithTheServersBeforeTheFirstWrite) {
    struct Case {
        const char* what;
        std::string server149;  // the self tests on the server at the save
        // For this and the next field, 0 means that the request succeeds.
        int32_t getFailure8022;
        int32_t setFailure8022;
        std::vector<std::string> requests;
        ListSaved saved[3];
    };
    // Both texts are in the writer's own form, with full weekday names. The second is the first
    // plus the Friday self test that each case adds.
    const char* const read149 = "Daily,Tuesday,05:00#";
    const char* const mine149 = "Daily,Tuesday,05:00#Daily,Friday,05:00#";
    // No case asks for 150: the calibrations are unchanged, so they are neither compared nor
    // written and end as kNotSent. A failed read of 8022 does not stop the read of 149, but it
    // does stop both writes. A server text equal to the one about to be written is no conflict,
    // and it is written all the same.
    const Case cases[] = {
        {"as read",
         read149,
         0,
         0,
         {"get 8022", "get 149", "set 8022 Daily,Monday,22:00,Tuesday,06:00#",
          "set 149 " + std::string(mine149)},
         {ListSaved::kSaved, ListSaved::kNotSent, ListSaved::kSaved}},
        {"changed on the server",
         "Daily,Wednesday,09:00#",
         0,
         0,
         {"get 8022", "get 149"},
         {ListSaved::kNotSent, ListSaved::kNotSent, ListSaved::kChanged}},
        {"changed to what the user has",
         mine149,
         0,
         0,
         {"get 8022", "get 149", "set 8022 Daily,Monday,22:00,Tuesday,06:00#",
          "set 149 " + std::string(mine149)},
         {ListSaved::kSaved, ListSaved::kNotSent, ListSaved::kSaved}},
        {"a read before the writes fails",
         read149,
         status::kLinkBusy,
         0,
         {"get 8022", "get 149"},
         {ListSaved::kUnchecked, ListSaved::kNotSent, ListSaved::kNotSent}},
        {"the first write fails",
         read149,
         0,
         status::kWriteFailed,
         {"get 8022", "get 149", "set 8022 Daily,Monday,22:00,Tuesday,06:00#",
          "set 149 " + std::string(mine149)},
         {ListSaved::kFailed, ListSaved::kNotSent, ListSaved::kSaved}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingGateway gateway;
        // The text the window opened with. The case's own text replaces it only after the plan is
        // made, as if another console had written in between.
        gateway.texts[149] = read149;
        ScheduleTexts texts(&gateway);
        EventSchedule schedule;
        ASSERT_EQ(texts.ReadScheduleAttributes(schedule), 1);
        // Weekdays count from Sunday as 1, so this runs from Monday 22:00 to Tuesday 06:00; the 6
        // in the next event is Friday.
        schedule.Add(std::make_unique<ShutdownEvent>(2, Hm(22), 3, Hm(6)));
        schedule.Add(std::make_unique<SelfTestEvent>(6, Hm(5)));
        const ScheduleWritePlan plan = texts.Plan(schedule, true);
        ASSERT_FALSE(plan.Refused());

        // Drops the requests of the opening read, so that the log holds the save's alone.
        gateway.log.clear();
        gateway.texts[149] = c.server149;
        // Failures are set only now because the opening read must succeed; otherwise 8022 would
        // count as unread and the plan would be refused.
        if (c.getFailure8022 != 0) {
            gateway.getFailures[8022] = c.getFailure8022;
        }
        if (c.setFailure8022 != 0) {
            gateway.setFailures[8022] = c.setFailure8022;
        }
        const ScheduleSaveOutcome outcome = SaveScheduleTexts(gateway, plan);
        EXPECT_EQ(gateway.log, c.requests);
        for (int32_t list = 0; list < 3; ++list) {
            EXPECT_EQ(outcome.list[list], c.saved[list]) << "list " << list;
        }
        // The text found on the server is handed back, since both ways out of a conflict,
        // ReloadList and TakeServerText, need it.
        if (c.saved[2] == ListSaved::kChanged) {
            EXPECT_EQ(outcome.server[2], c.server149);
        }
        // At most one of the two is nonzero in a case, so the sum is that status, or 0 for kOk. A
        // list held back by another one's conflict also reports kOk.
        EXPECT_EQ(outcome.status[0], ToStatus(c.getFailure8022 + c.setFailure8022));
    }

    // A plan that refused sends nothing at all.
    RecordingGateway gateway;
    // One refused list blocks the whole save: the shutdowns could be written, yet not even their
    // comparing read is sent.
    ScheduleWritePlan refused;
    refused.list[0] = ListPlan::kWrite;
    refused.list[2] = ListPlan::kUnread;
    (void)SaveScheduleTexts(gateway, refused);
    EXPECT_TRUE(gateway.log.empty());
}

// What the user is told: what was saved and what not, and "discard" only for what the server
// does not hold.
TEST(ScheduleSaveTest, TheNotesSayWhatWasSavedAndWhatWasNot) {
    // Gives every list that was not saved the busy status, even one that was not sent. The texts
    // must therefore choose the lists they name by their ListSaved value and not by their status.
    auto outcomeOf = [](ListSaved a, ListSaved b, ListSaved c) {
        ScheduleSaveOutcome outcome;
        outcome.list[0] = a;
        outcome.list[1] = b;
        outcome.list[2] = c;
        for (int32_t list = 0; list < 3; ++list) {
            outcome.status[list] =
                outcome.list[list] == ListSaved::kSaved ? Status::kOk : Status::kLinkBusy;
        }
        return outcome;
    };
    // With all three lists planned, a kNotSent below means a list that was due to be written but
    // was held back.
    ScheduleWritePlan all;
    for (ListPlan& plan : all.list) {
        plan = ListPlan::kWrite;
    }
    struct Case {
        ScheduleSaveOutcome outcome;
        std::string text;
    };
    const Case cases[] = {
        {outcomeOf(ListSaved::kSaved, ListSaved::kFailed, ListSaved::kSaved),
         "The shutdown and self test schedules were saved. The battery calibration schedule "
         "(status 34: link busy) was not saved. Press OK to try again. Cancel closes the window: "
         "the "
         "shutdown and self test schedules stay as saved, and your changes to the battery "
         "calibration schedule are lost."},
        {outcomeOf(ListSaved::kFailed, ListSaved::kSaved, ListSaved::kFailed),
         "The battery calibration schedule was saved. The shutdown schedule (status 34: link busy) "
         "and self "
         "test schedule (status 34: link busy) were not saved. Press OK to try again. Cancel "
         "closes the "
         "window: the battery calibration schedule stays as saved, and your changes to the "
         "shutdown and self test schedules are lost."},
        {outcomeOf(ListSaved::kFailed, ListSaved::kFailed, ListSaved::kFailed),
         "The schedule could not be saved: the shutdown schedule (status 34: link busy), battery "
         "calibration schedule (status 34: link busy) and self test schedule (status 34: link "
         "busy). Your changes are "
         "kept: press OK to try again, or Cancel to discard them."},
        {outcomeOf(ListSaved::kNotSent, ListSaved::kUnchecked, ListSaved::kNotSent),
         "The schedules could not be compared with the server's before saving: the battery "
         "calibration schedule (status 34: link busy) could not be read. Nothing has been written. "
         "Your "
         "changes are kept: press OK to try again, or Cancel to discard them."},
        {outcomeOf(ListSaved::kSaved, ListSaved::kSaved, ListSaved::kSaved), ""},
    };
    for (const Case& c : cases) {
        const std::string text = SaveFailureText(all, c.outcome);
        EXPECT_EQ(text, c.text);
        // Once a list is saved, Cancel cannot take it back, so the text must not offer to discard
        // the changes.
        if (c.outcome.AnySaved()) {
            EXPECT_EQ(text.find("discard"), std::string::npos) << text;
        }
    }

    ScheduleWritePlan refused;
    refused.list[0] = ListPlan::kUnread;
    refused.list[1] = ListPlan::kTooLong;
    // Only the length counts here: 20500 is over 20479, and both numbers appear in the message.
    refused.text[1] = std::string(20500, 'x');
    refused.list[2] = ListPlan::kUnread;
    EXPECT_EQ(RefusedSaveText(refused),
              "The events added to the shutdown and self test schedules cannot be saved: those "
              "schedules could not be read from the server when this window opened. The battery "
              "calibration schedule is too long to save: 20500 characters, and no more than "
              "20479 can be read back. Nothing has been saved. Delete those events and press OK "
              "again, or press Cancel to discard your changes.");

    ScheduleSaveOutcome changed =
        outcomeOf(ListSaved::kChanged, ListSaved::kNotSent, ListSaved::kChanged);
    EXPECT_EQ(ChangedOnServerQuestion(changed),
              "The server's shutdown and self test schedules have changed since this window read "
              "them (another console may have changed them). Nothing has been saved yet.\n\nKeep "
              "Mine writes your schedules over the server's; Reload shows the server's in place "
              "of your changes to them.");
}

// Reload puts the server's list in place of the user's, that list alone; Keep Mine makes the
// next save compare with what the server holds now, so that it writes.
TEST(ScheduleSaveTest, AListReloadedOrKeptOverTheServers) {
    QuietLogger logger;
    FakeGateway gateway;
    gateway.texts[150] = "Monthly,Sat,03:00#";
    gateway.texts[149] = "Daily,Tue,05:00#";
    ScheduleTexts texts(&gateway);
    EventSchedule schedule;
    ASSERT_EQ(texts.ReadScheduleAttributes(schedule), 1);
    // One event goes into each of two lists, so the plan writes both and a conflict in 149 must
    // hold back 150 as well.
    schedule.Add(std::make_unique<CalibrationEvent>(At(2030, 1, 2, 3)));
    schedule.Add(std::make_unique<SelfTestEvent>(At(2030, 1, 2, 4)));

    // Three records but two events: hour 25 makes no event, and that record is kept as text.
    gateway.texts[149] = "Daily,Wed,06:00#Daily,Mon,25:00#Daily,Thu,06:00#";
    ScheduleSaveOutcome outcome = SaveScheduleTexts(gateway, texts.Plan(schedule, true));
    ASSERT_EQ(outcome.list[2], ListSaved::kChanged);
    EXPECT_TRUE(gateway.sets.empty());

    // The user's self test of 2 January 2030 goes along with the Tuesday one, which leaves
    // Wednesday and Thursday.
    texts.ReloadList(schedule, 2, outcome.server[2]);
    EXPECT_EQ(CountOf(schedule, kSelfTestType), 2u);
    EXPECT_EQ(CountOf(schedule, kCalibrationType), 2u) << "the other lists keep the user's";
    EXPECT_EQ(texts.KeptRecords(2), std::vector<std::string>{"Daily,Mon,25:00#"});
    // Reloading also makes the server's text the one to compare with, so list 2 has nothing to
    // write, while the added calibration is still waiting.
    ScheduleWritePlan plan = texts.Plan(schedule, true);
    EXPECT_EQ(plan.list[2], ListPlan::kLeave) << "the reloaded list is the server's";
    EXPECT_EQ(plan.list[1], ListPlan::kWrite);

    // Keep Mine: the user's self test again, over the server's list of now.
    schedule.Add(std::make_unique<SelfTestEvent>(At(2030, 1, 2, 4)));
    // The server changes a second time. The plan made next still compares with the reloaded text,
    // so the save stops again.
    gateway.texts[149] = "Daily,Fri,07:00#";
    plan = texts.Plan(schedule, true);
    outcome = SaveScheduleTexts(gateway, plan);
    ASSERT_EQ(outcome.list[2], ListSaved::kChanged);
    // Changes only the text compared with; the user's events stay as they are. The plan has to be
    // made anew afterwards, because the old one still carries the earlier text.
    texts.TakeServerText(2, outcome.server[2]);
    plan = texts.Plan(schedule, true);
    outcome = SaveScheduleTexts(gateway, plan);
    EXPECT_TRUE(outcome.Complete(plan));
    // Takes over what was written as the server's text; the last check, that nothing is left to
    // write, depends on it.
    texts.Saved(plan, outcome);
    // One-time events come first, then recurring ones, then the kept record in its original
    // spelling. The server's Friday record is gone, as Keep Mine overwrites the list instead of
    // merging it.
    EXPECT_EQ(gateway.texts[149],
              "Specific,01/02/30,04:00#Daily,Wednesday,06:00#Daily,Thursday,06:00#"
              "Daily,Mon,25:00#");
    EXPECT_EQ(texts.Plan(schedule, true).list[2], ListPlan::kLeave) << "saved: nothing to write";
}

}  // namespace
}  // namespace kestrel
