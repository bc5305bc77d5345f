// The event and data log viewers and the Log Options dialog against an owner that serves a log
// in pages: the paging and its end in every way a reading can end, the lines shown, the erase,
// the close notices, and the dialogs as the user sees them.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console/dialogs/data_log_dialog.h"
#include "console/dialogs/event_log_dialog.h"
#include "console/dialogs/log_options_dialog.h"
#include "console/dialogs/log_pages.h"
#include "console/resources/dialogs.h"
#include "foundation/message.h"
#include "tests/console/dialog_driver.h"
#include "tests/support/fake_owner.h"
#include "tests/support/held_worker.h"
#include "tests/support/template_layout.h"
#include "ui/attribute_list_box.h"
#include "xvt/testing.h"

namespace kestrel {
namespace {

using testing::FakeOwner;
using Lines = std::vector<std::string>;
using namespace testing::controls;

// What a scripted page request answers instead of the log: the group result, the item's
// status and, when given, the value.
struct Reply {
    // The result becomes what GetGroup returns and the status goes onto the item, so a request can
    // fail as a whole or for its one item. Without a value the item keeps the number that was
    // asked for, which the viewer then sees as an echo.
    int32_t result = 0;
    int32_t status = 0;
    std::optional<std::string> value;
};
using PageScript = std::function<std::optional<Reply>(int32_t first)>;

// An owner that answers the page code's group reads from a log of records, five from the number
// asked for, "0" past the end, as the server's record file gives them.
class PagedOwner : public FakeOwner {
  public:
    explicit PagedOwner(int32_t pageCode) : pageCode_(pageCode) {}

    // Groups without the page item, such as the one the Log Options dialog reads, go to FakeOwner
    // and are recorded there. Page reads are answered here and do not reach FakeOwner's record, so
    // tests count them through `asked`.
    Status GetGroup(Message& message) override {
        MessageItem* item = message.FindItem(pageCode_);
        if (item == nullptr) {
            return FakeOwner::GetGroup(message);
        }
        // Noted before the answer is chosen, so failed requests count as well and a repeated one
        // would show up as a second entry.
        asked.push_back(item->ValueText());
        int32_t first = std::atoi(item->ValueText().c_str());
        if (script) {
            // A script that returns nothing for a number leaves that request to the log, which
            // lets a test spoil the reading from one record on and serve the earlier pages
            // normally.
            if (std::optional<Reply> reply = script(first)) {
                if (reply->value) {
                    item->SetValue(*reply->value);
                }
                item->SetStatus(reply->status);
                return ToStatus(reply->result);
            }
        }
        item->SetValue(Page(first));
        return Status::kOk;
    }

    // With 7 records, 0 gives records 0 to 4, 5 gives the last two, and 10 is past the end and
    // gives "0". A short page is therefore not yet the end; the viewer learns of the end from the
    // request after it.
    std::string Page(int32_t first) const {
        if (first < 0 || static_cast<size_t>(first) >= log.size()) {
            return "0";
        }
        std::string page;
        for (size_t i = static_cast<size_t>(first); i < log.size() && i < size_t(first) + 5; ++i) {
            page += log[i] + "\n";
        }
        return page;
    }

    // The index in this vector is the number a request asks for; for the event log, index 0 is the
    // title record.
    std::vector<std::string> log;
    std::vector<std::string> asked;
    PageScript script;

  private:
    int32_t pageCode_;
};

// Six digits and a blank make the seven characters that the viewer cuts off. Record 61 is "000061
// 12/16/26 10:01:01 Event number 61" and is shown from the date on.
std::string EventRecord(int32_t n) {
    char text[80];
    std::snprintf(text, sizeof text, "%06d 12/16/26 10:%02d:%02d Event number %d", n, n / 60 % 60,
                  n % 60, n);
    return text;
}

// The count includes the title record, which the viewer does not show: EventLog(10) gives nine
// lines on the screen.
std::vector<std::string> EventLog(int32_t records) {
    std::vector<std::string> log;
    for (int32_t n = 0; n < records; ++n) {
        log.push_back(n == 0 ? "000000 Event log of the test" : EventRecord(n));
    }
    return log;
}

// The time, the third field and the load vary with n, so neighbouring records differ: record 7 has
// the time 10:10:00, 226.7 and 037.0.
std::string DataRecord(int32_t n) {
    char text[120];
    std::snprintf(text, sizeof text,
                  "12/16/26,%02d:%02d:00,226.%d,234.0,230.4,27.60,50.00,0%02d.0,036.0,24.5,45.0",
                  9 + n / 6 % 12, n % 6 * 10, n % 10, 30 + n % 20);
    return text;
}

// The numbers a reading is expected to ask for, with `end` itself left out: Numbers(0, 50, 5) is
// "0" to "45", ten requests.
Lines Numbers(int32_t first, int32_t end, int32_t step) {
    Lines out;
    for (int32_t n = first; n < end; n += step) {
        out.push_back(std::to_string(n));
    }
    return out;
}

class LogViewers : public testing::ConsoleDialogTest {
  protected:
    LogViewers() : ConsoleDialogTest({10, 17, 18}) {}

    void SetUp() override {
        ConsoleDialogTest::SetUp();
        // The base may have skipped or failed the test, and GTest would still run the rest of this
        // SetUp, so it has to stop here by itself.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // A question gets the test's answer.
        xvt_test::SetBoxResponder(
            [this](int32_t kind, const std::string& text, const std::vector<std::string>&) {
                // The returned number is the index of the button pressed, 0 for "Cancel" and 1 for
                // "Erase". `answer_` is read when the box comes up, so a test can change it
                // between cases. Other boxes are notes, kept apart from the questions so that both
                // can be counted.
                if (kind == xvt_test::kBoxAsk) {
                    questions_.push_back(text);
                    return answer_;
                }
                notes_.push_back(text);
                return 0;
            });
    }
    // Runs the viewer; `work` gets it once it is open and has read the log (`whileReading`:
    // at once), and Done closes it when `work` did not.
    template <typename Viewer>
    void Run(Viewer& viewer, const std::function<void(WINDOW)>& work, bool whileReading = false) {
        bool opened = false;
        // The handler is set before viewer.Run(), because Run comes back only after the dialog has
        // gone; everything a test does with the open dialog has to happen in here.
        xvt_test::OnDialogOpen(viewer.ResourceId(), [&](WINDOW d) {
            opened = true;
            if (!whileReading) {
                // The log is read on the viewer's own thread.
                EXPECT_TRUE(xvt_test::RunUntil([&] { return !viewer.Filling(); }, 300));
            }
            work(d);
            // `work` may have closed the dialog itself, and then its controls must not be touched
            // any more.
            if (xvt_vobj_is_valid(d)) {
                EXPECT_TRUE(xvt_test::ClickControl(xvt_win_get_ctl(d, 1)));
            }
        });
        EXPECT_EQ(viewer.Run(), 0);
        // Without this check, a dialog that did not open would pass the test with none of the
        // checks in `work` made.
        EXPECT_TRUE(opened);
        EXPECT_EQ(xvt_test::FindByResource(viewer.ResourceId()), NULL_WIN);
    }
    static Lines Entries(WINDOW d) { return xvt_test::ShownEntries(xvt_win_get_ctl(d, 4)); }
    static std::vector<int32_t> Selection(WINDOW d) {
        return xvt_test::ShownSelection(xvt_win_get_ctl(d, 4));
    }
    // The values written under one code by single Set calls, in their order. One write of an empty
    // value gives {""}, which differs from no write at all, {}; the erase tests depend on that.
    static Lines Sets(const FakeOwner& owner, int32_t code) {
        Lines out;
        for (const FakeOwner::Call& call : owner.CallsOf(FakeOwner::Call::kSet)) {
            if (call.code == code) {
                out.push_back(call.value);
            }
        }
        return out;
    }

    int32_t answer_ = 0;
    Lines questions_;
};

// Every way a reading ends, against the event log of 45 records (0 to 44): the requests in
// their order and number, the lines shown (the first record never), one note for a failure.
TEST_F(LogViewers, TheEventLogIsReadInPagesUntilItEndsOrARequestFails) {
    // `asked` pins the exact requests, so a reader that tried again after a failure, or read on
    // past the end, fails the case even if the lines shown are right.
    struct Case {
        const char* name;
        int32_t records;
        PageScript script;
        Lines asked;
        int32_t shownUpTo;  // records 1 to shownUpTo - 1 are shown
        size_t notes;
    };
    // Fails every request from record `at` on, not just one, so a retry would meet the same answer
    // and leave a second entry in `asked`.
    auto failAt = [](int32_t at, Reply reply) -> PageScript {
        return [at, reply](int32_t first) -> std::optional<Reply> {
            if (first < at) {
                return std::nullopt;
            }
            Reply r = reply;
            return r;
        };
    };
    // The first failing request answers 34 and later ones 46. The count sits behind a shared
    // pointer because the script is copied into the owner, and the copies have to share one count.
    auto lostAfter = [](int32_t at) -> PageScript {
        auto calls = std::make_shared<int32_t>(0);
        return [at, calls](int32_t first) -> std::optional<Reply> {
            if (first < at) {
                return std::nullopt;
            }
            return Reply{(*calls)++ == 0 ? 34 : 46, 0, std::nullopt};
        };
    };
    // With 45 records the tenth request, for 45, gets the "0" that ends the reading; with only the
    // title, 5 is still asked for, since one record in a page does not end it. An empty answer
    // ends the log without a note even though records remain, while an echoed number or a refused
    // item ends it with one. Replies without a value echo the number, so the one-digit failure
    // answers "5", which only its result 34 tells from an end.
    const Case cases[] = {
        {"45 records: six requests, then four", 45, {}, Numbers(0, 50, 5), 45, 0},
        {"an empty log", 0, {}, {"0"}, 0, 0},
        {"only the title", 1, {}, {"0", "5"}, 1, 0},
        {"5 records", 5, {}, {"0", "5"}, 5, 0},
        {"30 records: the second page ends at once", 30, {}, Numbers(0, 35, 5), 30, 0},
        {"a failed page in the middle", 45, failAt(15, {34, 0, std::nullopt}), Numbers(0, 20, 5),
         15, 1},
        {"a lost link after record 10", 45, lostAfter(10), Numbers(0, 15, 5), 10, 1},
        {"an empty answer", 45, failAt(10, {0, 0, ""}), Numbers(0, 15, 5), 10, 0},
        {"the number sent came back", 45, failAt(20, {0, 0, "20"}), Numbers(0, 25, 5), 20, 1},
        {"the item was refused", 45, failAt(5, {0, 32, std::nullopt}), {"0", "5"}, 5, 1},
        {"a one-digit failure", 45, failAt(5, {34, 0, std::nullopt}), {"0", "5"}, 5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture lives through all cases of the test, so the notes of the case before have to
        // go first.
        notes_.clear();
        PagedOwner owner(console_code::kEventLogPage);
        owner.log = EventLog(c.records);
        owner.script = c.script;
        EventLogDialog viewer(&owner);
        Run(viewer, [&](WINDOW d) {
            Lines expected;
            for (int32_t n = 1; n < c.shownUpTo; ++n) {
                // The record's number and blank are cut here by hand, not with EventLine, so the
                // expected lines do not rest on the code under test.
                expected.push_back(EventRecord(n).substr(7));
            }
            EXPECT_EQ(Entries(d), expected);
            if (!expected.empty()) {
                // The newest record is selected once the log is read: 44 lines give index 43. An
                // empty list has no line to select and is left out of the check.
                EXPECT_EQ(Selection(d),
                          std::vector<int32_t>{static_cast<int32_t>(expected.size() - 1)});
            }
        });
        EXPECT_EQ(owner.asked, c.asked);
        EXPECT_EQ(notes_.size(), c.notes);
        if (c.notes == 1) {
            EXPECT_NE(notes_[0].find("could not be read to its end"), std::string::npos)
                << notes_[0];
        }
    }
}

// The bound is on the lines the list shows: the event log, whose first record is not shown,
// reads one page more than the data log for as many lines.
TEST_F(LogViewers, AServerThatNeverEndsItsLogIsReadOnlyUpToTheBound) {
    struct Case {
        const char* name;
        int32_t pageCode;
        size_t requests;
    };
    // The data log reaches 120000 lines after 24000 requests of five. The event log has 119999 by
    // then, as its title is not shown, and needs one more page, which is six requests, to fill the
    // list.
    const Case cases[] = {
        {"data log", console_code::kDataLogPage, log_page::kMaxLines / 5},
        {"event log", console_code::kEventLogPage, log_page::kMaxLines / 5 + 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        notes_.clear();
        PagedOwner owner(c.pageCode);
        // Full pages with rising numbers for whatever is asked, so nothing but the viewer's own
        // bound can end this reading.
        owner.script = [](int32_t first) -> std::optional<Reply> {
            std::string page;
            for (int32_t i = 0; i < 5; ++i) {
                page += EventRecord(first + i) + "\n";
            }
            return Reply{0, 0, page};
        };
        std::unique_ptr<LogViewerDialog> viewer;
        if (c.pageCode == console_code::kEventLogPage) {
            viewer = std::make_unique<EventLogDialog>(&owner);
        } else {
            viewer = std::make_unique<DataLogDialog>(&owner);
        }
        Run(*viewer, [&](WINDOW d) {
            // The extra page of the event log brings more lines than there is room for; the list
            // must still stop at exactly kMaxLines.
            EXPECT_EQ(xvt_list_count_all(xvt_win_get_ctl(d, 4)), log_page::kMaxLines);
        });
        EXPECT_EQ(owner.asked.size(), c.requests);
        ASSERT_EQ(notes_.size(), 1u);
        EXPECT_EQ(notes_[0],
                  "The log holds more than 120000 records; only the first 120000 are shown.");
    }
}

// A page answer of more records than a request gives (five) is no page of the server's log: a
// server that answered thousands of short lines made the list grow past every bound. It is
// refused as the other bad pages are, and what came before it stays shown.
TEST_F(LogViewers, AnAnswerOfMoreThanFiveRecordsIsABadPage) {
    PagedOwner owner(console_code::kEventLogPage);
    owner.log = EventLog(45);
    std::string lines;
    for (int32_t i = 0; i < 3749; ++i) {
        lines += "x\n";
    }
    owner.script = [&lines](int32_t first) -> std::optional<Reply> {
        // The first two requests get records 0 to 9 from the log. Without the title that is nine
        // lines, which have to survive the bad third answer.
        if (first < 10) {
            return std::nullopt;
        }
        // Result and status are both 0 here, so the status 11 in the note below is the viewer's
        // own verdict on the answer and did not come from the owner.
        return Reply{0, 0, lines};
    };
    EventLogDialog viewer(&owner);
    Run(viewer, [&](WINDOW d) { EXPECT_EQ(Entries(d).size(), 9u); });
    EXPECT_EQ(owner.asked, Numbers(0, 15, 5));
    ASSERT_EQ(notes_.size(), 1u);
    EXPECT_EQ(notes_[0],
              "The log could not be read to its end (status 11: read failed); the records read "
              "before are "
              "shown.");
}

TEST_F(LogViewers, DataLinesShowEveryRecordDuplicatesIncludedInColumns) {
    PagedOwner owner(console_code::kDataLogPage);
    std::string same = DataRecord(1);
    std::string upper = "12/16/26,A,B";
    // Three equal records in a row, the same one again at the end, and two that differ only in
    // case: a list that sorted, merged or ignored case would lose or move lines. Unlike the event
    // log, the first record is shown too.
    owner.log = {DataRecord(0), same, same, same, upper, "12/16/26,a,b", same};
    DataLogDialog viewer(&owner);
    Run(viewer, [&](WINDOW d) {
        Lines shown = Entries(d);
        ASSERT_EQ(shown.size(), owner.log.size());
        for (size_t i = 0; i < shown.size(); ++i) {
            EXPECT_EQ(shown[i], DataLine(owner.log[i])) << i;
        }
        EXPECT_EQ(shown[4], "12/16/26   A   B");
        EXPECT_EQ(Selection(d), std::vector<int32_t>{6});
    });
    // Seven records: 0 gives five, 5 gives two, and 10 gets the "0" that ends it.
    EXPECT_EQ(owner.asked, (Lines{"0", "5", "10"}));
}

TEST_F(LogViewers, EraseAsksFirstAndEmptiesTheListOnlyWhenTheServerTookIt) {
    struct Case {
        const char* name;
        int32_t answer;   // 0 "Cancel", 1 "Erase"
        int32_t failure;  // of the erase write
        Lines erases;
        size_t linesAfter;
        size_t notes;
    };
    // A refused erase still counts as a write, {""}, and leaves the nine lines standing with one
    // note. Cancel writes nothing and needs no note.
    const Case cases[] = {
        {"Cancel", 0, 0, {}, 9, 0},
        {"Erase", 1, 0, {""}, 0, 0},
        {"Erase refused by a lost link", 1, 34, {""}, 9, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        questions_.clear();
        notes_.clear();
        answer_ = c.answer;
        PagedOwner owner(console_code::kEventLogPage);
        owner.log = EventLog(10);
        EventLogDialog viewer(&owner);
        Run(viewer, [&](WINDOW d) {
            ASSERT_EQ(Entries(d).size(), 9u);
            if (c.failure != 0) {
                // Armed after the log has been read and right before the click, so that the next
                // Set, the one that fails, is the erase.
                owner.FailNext(FakeOwner::Call::kSet, c.failure);
            }
            // The question is answered inside the click by the box responder, and with no worker
            // here the write is done by the time the click returns, so the list can be checked at
            // once.
            ASSERT_TRUE(xvt_test::ClickControl(xvt_win_get_ctl(d, 5)));
            EXPECT_EQ(Entries(d).size(), c.linesAfter);
            EXPECT_TRUE(xvt_vobj_is_valid(d));
        });
        EXPECT_EQ(questions_, Lines{"This will erase the entire event log.  You will not be "
                                    "able to recover it."});
        // Pins the button order that `answer_` relies on: were the two swapped, the "Cancel" case
        // would erase the log.
        for (const xvt_test::BoxShown& box : xvt_test::BoxLog()) {
            if (box.kind == xvt_test::kBoxAsk) {
                EXPECT_EQ(box.buttons, (Lines{"Cancel", "Erase"}));
            }
        }
        EXPECT_EQ(Sets(owner, console_code::kEventLogErase), c.erases);
        ASSERT_EQ(notes_.size(), c.notes);
        if (c.notes == 1) {
            EXPECT_EQ(
                notes_[0],
                "The event log could not be erased (status 34: link busy); it is shown as it was.");
        }
    }
    // The data log erases with its own code and name.
    answer_ = 1;
    // The last case above left its question behind, and the check below expects exactly one.
    questions_.clear();
    PagedOwner owner(console_code::kDataLogPage);
    owner.log = {DataRecord(0)};
    DataLogDialog viewer(&owner);
    Run(viewer, [&](WINDOW d) { ASSERT_TRUE(xvt_test::ClickControl(xvt_win_get_ctl(d, 5))); });
    EXPECT_EQ(Sets(owner, console_code::kDataLogErase), Lines{""});
    EXPECT_EQ(questions_, Lines{"This will erase the entire data log.  You will not be able to "
                                "recover it."});
}

// With a worker, as in the program: while the erase waits on it the viewer says so, Erase is
// off and the list stays; the answer empties the list, or is told and leaves it as it was. A
// viewer closed meanwhile goes at once, and its close notice follows the erase.
TEST_F(LogViewers, AnEraseOnTheWorkerIsShownUntilItsAnswerComes) {
    // In all three cases the write is still waiting when the click returns; they differ in what
    // happens to the viewer before the worker gets to run it.
    struct Case {
        const char* name;
        int32_t failure;  // of the erase write
        bool closes;      // Done while the erase waits
        size_t linesAfter;
        size_t notes;
    };
    const Case cases[] = {
        {"taken", 0, false, 0, 0},
        {"refused", 34, false, 9, 1},
        {"closed while erasing", 0, true, 0, 0},
    };
    answer_ = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        notes_.clear();
        // Holds the jobs given to it until RunOne is called, so the test can look at the viewer
        // while the erase is still waiting, without depending on timing.
        testing::HeldWorker worker;
        PagedOwner owner(console_code::kEventLogPage);
        owner.log = EventLog(10);
        EventLogDialog viewer(&owner);
        Run(viewer, [&](WINDOW d) {
            ASSERT_EQ(Entries(d).size(), 9u);
            if (c.failure != 0) {
                owner.FailNext(FakeOwner::Call::kSet, c.failure);
            }
            WINDOW erase = xvt_win_get_ctl(d, 5);
            ASSERT_TRUE(xvt_test::ClickControl(erase));
            EXPECT_EQ(xvt_test::ShownTitle(d), "Event Log - erasing...");
            EXPECT_FALSE(xvt_test::IsEnabled(erase));
            EXPECT_EQ(Entries(d).size(), 9u);
            // The question has been answered by now, yet nothing has been written: the erase is in
            // the worker's queue, not done on the thread that draws the window.
            EXPECT_EQ(Sets(owner, console_code::kEventLogErase), Lines{})
                << "erased on the user-interface thread";
            if (c.closes) {
                ASSERT_TRUE(xvt_test::ClickControl(xvt_win_get_ctl(d, 1)));
                EXPECT_FALSE(xvt_vobj_is_valid(d)) << "Done waited for the erase";
                // Leaves the erase in the queue; it runs further down, after the dialog has gone,
                // and must not touch the window any more.
                return;
            }
            worker.RunOne();
            // RunOne does the write, but the viewer takes the answer in through its own events, so
            // the title and the list change only after these have been handled.
            ASSERT_TRUE(
                xvt_test::RunUntil([&] { return xvt_test::ShownTitle(d) == "Event Log"; }, 30));
            EXPECT_TRUE(xvt_test::IsEnabled(erase));
            EXPECT_EQ(Entries(d).size(), c.linesAfter);
        });
        // What is left: the close notice, after the erase when it was still waiting.
        ASSERT_EQ(worker.Queued(), c.closes ? 2u : 1u);
        while (worker.Queued() > 0) {
            worker.RunOne();
        }
        std::vector<int32_t> written;
        for (const FakeOwner::Call& call : owner.CallsOf(FakeOwner::Call::kSet)) {
            written.push_back(call.code);
        }
        // The order matters, not just the set: the server must hear of the erase before the close.
        // A refused erase is in the record too, so all three cases expect the same two codes.
        EXPECT_EQ(written,
                  (std::vector<int32_t>{console_code::kEventLogErase, viewer.CloseCode()}));
        EXPECT_EQ(notes_.size(), c.notes);
    }
}

// However the viewer goes, the server is told once; a destroy from outside runs the viewer's
// own destroy request inside the destruction, which does no harm.
TEST_F(LogViewers, EveryCloseTellsTheServerOnce) {
    // `end` closes the open dialog in one way and says whether the toolkit took the action. These
    // lambdas capture nothing, so a plain function pointer can hold them.
    struct Ending {
        const char* name;
        bool (*end)(WINDOW d);
    };
    const Ending endings[] = {
        {"Done", [](WINDOW d) { return xvt_test::ClickControl(xvt_win_get_ctl(d, 1)); }},
        {"close box", [](WINDOW d) { return xvt_test::PressCloseBox(d); }},
        {"Escape", [](WINDOW) { return xvt_test::PressKey(K_ESC); }},
        {"destroyed from outside",
         [](WINDOW d) {
             xvt_vobj_destroy(d);
             return true;
         }},
    };
    for (bool whileReading : {false, true}) {
        for (const Ending& ending : endings) {
            SCOPED_TRACE(std::string(ending.name) + (whileReading ? " while reading" : ""));
            // Counted before the viewer exists, to be compared after it has been destroyed: a
            // window or control left behind by any of the endings shows as a higher count.
            size_t handles = xvt_test::LiveHandleCount();
            PagedOwner owner(console_code::kDataLogPage);
            owner.log = {DataRecord(0), DataRecord(1)};
            if (whileReading) {
                // A slow server whose log never ends.
                owner.script = [](int32_t first) -> std::optional<Reply> {
                    // One record per answer and 2 ms for it: reaching the bound of 120000 lines
                    // would take at least 240 seconds, so the reading cannot finish by itself
                    // before the dialog is closed.
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    return Reply{0, 0, DataRecord(first) + "\n"};
                };
            }
            size_t asked = 0;
            {
                // The inner block destroys the viewer before the last checks, so that they also
                // cover what its destructor does. `asked` is declared outside to outlive it.
                DataLogDialog viewer(&owner);
                Run(
                    viewer,
                    [&](WINDOW d) {
                        if (whileReading) {
                            // Lines come while the log is read, and the window answers.
                            ASSERT_TRUE(
                                xvt_test::RunUntil([&] { return !Entries(d).empty(); }, 60));
                            // Shows that lines came in before the end of the reading; if it had
                            // already ended, the endings below would not be tested against a
                            // running one.
                            EXPECT_TRUE(viewer.Filling());
                            // The title counts the records read so far.
                            EXPECT_EQ(xvt_test::ShownTitle(d).rfind("Data Log - reading, ", 0), 0u)
                                << xvt_test::ShownTitle(d);
                            if (std::string(ending.name) == "Done") {
                                Save(d, "data_log_dialog_reading.png");
                            }
                        }
                        EXPECT_TRUE(ending.end(d));
                        // Lets events left over from the closing run, so that one arriving late at
                        // the closed viewer would show here.
                        xvt_test::Pump();
                        EXPECT_FALSE(xvt_vobj_is_valid(d));
                        EXPECT_FALSE(viewer.Filling());
                    },
                    whileReading);
                // Taken once the dialog has closed and the reading has stopped. The same number is
                // expected after the viewer is destroyed and the events are handled, so a request
                // made in between is caught.
                asked = owner.asked.size();
                EXPECT_EQ(Sets(owner, console_code::kDataLogClosed), Lines{"1"});
            }
            xvt_test::Pump();
            // Fewer handles than before are fine, more are not.
            EXPECT_LE(xvt_test::LiveHandleCount(), handles);
            // The reading ended with the viewer: no request after it, and no note.
            EXPECT_EQ(owner.asked.size(), asked);
            EXPECT_TRUE(notes_.empty()) << notes_[0];
        }
    }
}

TEST_F(LogViewers, OptionsOpensLogOptionsForTheSameOwnerWithoutReadingTheLogAgain) {
    PagedOwner owner(console_code::kEventLogPage);
    owner.log = EventLog(3);
    owner.values[console_code::kConnectionKind] = "7017";
    bool options = false;
    // The Log Options dialog opens from inside the viewer's own handler, so its handler has to be
    // in place before the viewer runs. Control 2 closes it again.
    xvt_test::OnDialogOpen(kLogOptionsDialog, [&](WINDOW o) {
        options = true;
        EXPECT_EQ(xvt_test::ShownTitle(o), "Log Options");
        EXPECT_TRUE(xvt_test::ClickControl(xvt_win_get_ctl(o, 2)));
    });
    EventLogDialog viewer(&owner);
    Run(viewer, [&](WINDOW d) {
        size_t asked = owner.asked.size();
        // The click comes back after the options dialog has closed, which is why `options` can be
        // checked on the next line.
        ASSERT_TRUE(xvt_test::ClickControl(xvt_win_get_ctl(d, 3)));
        EXPECT_TRUE(options);
        EXPECT_EQ(owner.asked.size(), asked);
        EXPECT_EQ(Entries(d).size(), 2u);
        EXPECT_TRUE(xvt_vobj_is_valid(d));
    });
    // The options dialog read its settings in one group read of its own.
    EXPECT_EQ(owner.RequestsOf(FakeOwner::Call::kGetGroup).size(), 1u);
}

// The viewers as the user sees them: every control of the template there and inside the dialog,
// nothing overlapping, the labels over their columns in the list's font, the texts fitting.
TEST_F(LogViewers, ViewersShowTheirColumnsUnderLabelsThatFit) {
    struct Viewer {
        const char* picture;
        const xvt_res::DialogTemplate& layout;
        Lines labels;
    };
    const Viewer viewers[] = {
        {"event_log_dialog.png", EventLogDialogTemplate(), {"Date", "Time", "Event"}},
        {"data_log_dialog.png",
         DataLogDialogTemplate(),
         {"Date", "Time", "Vmin", "Vmax", "Vout", "Vbatt", "Freq", "Load", "T.ups", "T.amb",
          "Humidity"}},
    };
    for (const Viewer& v : viewers) {
        SCOPED_TRACE(v.picture);
        bool events = v.layout.rid == kEventLogDialog;
        PagedOwner owner(events ? console_code::kEventLogPage : console_code::kDataLogPage);
        if (events) {
            // The last of these records is much longer than the others, so the saved picture also
            // shows how a long event looks in the list.
            owner.log = {"000000 Event log of the simulated UPS server",
                         "000001 12/15/26 08:00:00 Server started",
                         "000002 12/15/26 21:40:07 Mains failed",
                         "000003 12/15/26 21:41:12 Mains returned",
                         "000004 12/16/26 06:00:00 Self test passed",
                         "000005 12/16/26 06:00:09 UPS output overloaded: the load is above "
                         "105 percent of its rating"};
            // Fills the log up to 40 records so that the list has to scroll, which the check of
            // the bottom line further down needs.
            for (int32_t n = 6; n < 40; ++n) {
                owner.log.push_back(EventRecord(n));
            }
        } else {
            for (int32_t n = 0; n < 40; ++n) {
                owner.log.push_back(DataRecord(n));
            }
        }
        std::unique_ptr<LogViewerDialog> viewer;
        if (events) {
            viewer = std::make_unique<EventLogDialog>(&owner);
        } else {
            viewer = std::make_unique<DataLogDialog>(&owner);
        }
        Run(*viewer, [&](WINDOW d) {
            EXPECT_EQ(xvt_test::ShownTitle(d), events ? "Event Log" : "Data Log");
            testing::ExpectTemplateLaidOut(d);
            EXPECT_TRUE(xvt_test::IsVisible(xvt_win_get_ctl(d, 1)));
            // Control 2 is part of the template but is not shown to the user.
            EXPECT_FALSE(xvt_test::IsVisible(xvt_win_get_ctl(d, 2)));
            EXPECT_EQ(xvt_test::ControlFlags(xvt_win_get_ctl(d, 1)) & CTL_FLAG_DEFAULT,
                      CTL_FLAG_DEFAULT);
            // Each label starts where its column's picture starts and fits its text.
            RCT list{};
            xvt_vobj_get_outer_rect(xvt_win_get_ctl(d, 4), &list);
            // Starts at the list's left edge and moves on with each label, so every label must
            // begin to the right of the one before, and the first inside the list.
            int32_t left = list.left;
            for (size_t i = 0; i < v.labels.size(); ++i) {
                // The labels' ids follow each other from 6: 6 to 8 for the event log, 6 to 16 for
                // the data log.
                WINDOW label = xvt_win_get_ctl(d, 6 + static_cast<int32_t>(i));
                EXPECT_EQ(Title(label), v.labels[i]);
                EXPECT_TRUE(xvt_test::TextFits(label)) << v.labels[i];
                RCT r{};
                xvt_vobj_get_outer_rect(label, &r);
                EXPECT_GT(r.left, left) << v.labels[i];
                EXPECT_LE(r.right, list.right) << v.labels[i];
                left = r.left;
            }
            for (int32_t id : {1, 3, 5}) {
                EXPECT_TRUE(xvt_test::TextFits(xvt_win_get_ctl(d, id))) << id;
            }
            Save(d, v.picture);
            // The selected last line sits at the list's bottom, with no blank rows below it.
            xvt_test::Pixels shown = xvt_test::Capture(d);
            int32_t selected = 0;
            // Looks for the selection's dark blue in a strip 28 pixels high and 196 wide just
            // above the list's lower edge. More than 1000 of its 5488 pixels must have the colour,
            // which a selected row gives and a blank strip does not. The strip keeps a few pixels
            // off the edges to miss the frame.
            for (int32_t y = list.bottom - 30; y < list.bottom - 2; ++y) {
                for (int32_t x = list.left + 4; x < list.left + 200; ++x) {
                    uint32_t rgb = shown.At(x, y);
                    uint32_t r = rgb >> 16, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
                    selected += b > 100 && r < 60 && g < 60 ? 1 : 0;
                }
            }
            EXPECT_GT(selected, 1000) << "the last line is not at the bottom";
        });
    }
}

class LogOptions : public LogViewers {
  protected:
    void SetUp() override {
        LogViewers::SetUp();
        // Each setting has its control: 5004 is the event box (13), 5002 and 5003 its fields 14
        // and 15; 4004 is the data box (16), 4001, 4002 and 4003 its fields 17, 18 and 19. 107
        // holds the connection kind, which decides whether the data log can be set at all.
        owner_.values = {{5004, "Yes"},      {5002, "EVENT.LOG"}, {5003, "50000"}, {4004, "No"},
                         {4001, "DATA.LOG"}, {4002, "40000"},     {4003, "600"},   {107, "7017"}};
    }
    void RunOptions(const std::function<void(WINDOW)>& work) {
        bool opened = false;
        xvt_test::OnDialogOpen(kLogOptionsDialog, [&](WINDOW d) {
            opened = true;
            work(d);
            // Control 2 closes the dialog without saving, so a test that looks at it and leaves it
            // open causes no write.
            if (xvt_vobj_is_valid(d)) {
                EXPECT_TRUE(xvt_test::ClickControl(xvt_win_get_ctl(d, 2)));
            }
        });
        LogOptionsDialog dialog(&owner_);
        EXPECT_EQ(dialog.Run(), 0);
        EXPECT_TRUE(opened);
    }
    static void TypeInto(WINDOW d, int32_t id, const std::string& text) {
        WINDOW field = xvt_win_get_ctl(d, id);
        xvt_scr_set_focus_vobj(field);
        auto end = static_cast<int32_t>(Title(field).size());
        // An empty selection at the end, 9 to 9 for "EVENT.LOG", makes the typed text follow the
        // old text instead of replacing part of it.
        xvt_ctl_set_text_sel(field, end, end);
        EXPECT_TRUE(xvt_test::Type(text));
    }

    FakeOwner owner_;
};

TEST_F(LogOptions, ShowsTheServersSettingsAndEnablesWhatTheBoxesAllow) {
    RunOptions([&](WINDOW d) {
        EXPECT_EQ(xvt_test::ShownTitle(d), "Log Options");
        testing::ExpectTemplateLaidOut(d);
        EXPECT_TRUE(xvt_ctl_is_checked(xvt_win_get_ctl(d, 13)));
        EXPECT_FALSE(xvt_ctl_is_checked(xvt_win_get_ctl(d, 16)));
        EXPECT_EQ(Title(xvt_win_get_ctl(d, 14)), "EVENT.LOG");
        EXPECT_EQ(Title(xvt_win_get_ctl(d, 15)), "50000");
        EXPECT_EQ(Title(xvt_win_get_ctl(d, 17)), "DATA.LOG");
        EXPECT_EQ(Title(xvt_win_get_ctl(d, 18)), "40000");
        EXPECT_EQ(Title(xvt_win_get_ctl(d, 19)), "600");
        // The event box is on, so its fields and labels are active. The data box is off but active
        // itself, or nobody could switch it on.
        for (int32_t id : {13, 14, 15, 5, 6, 10, 16}) {
            EXPECT_TRUE(Active(d, id)) << id;
        }
        for (int32_t id : {17, 18, 19, 7, 8, 9, 11, 12}) {
            EXPECT_FALSE(Active(d, id)) << id;
        }
        for (int32_t id = 1; id <= 19; ++id) {
            EXPECT_TRUE(xvt_test::TextFits(xvt_win_get_ctl(d, id))) << id;
        }
        Save(d, "log_options_dialog.png");
        // The boxes switch their settings.
        ASSERT_TRUE(xvt_test::ClickControl(xvt_win_get_ctl(d, 16)));
        ASSERT_TRUE(xvt_test::ClickControl(xvt_win_get_ctl(d, 13)));
        // Both boxes were clicked, so the two groups have changed places. This happens at once,
        // before anything is saved.
        for (int32_t id : {17, 18, 19, 7, 8, 9, 11, 12}) {
            EXPECT_TRUE(Active(d, id)) << id;
        }
        for (int32_t id : {14, 15, 5, 6, 10}) {
            EXPECT_FALSE(Active(d, id)) << id;
        }
        ASSERT_TRUE(xvt_test::ClickControl(xvt_win_get_ctl(d, 1)));
        EXPECT_FALSE(xvt_vobj_is_valid(d));
    });
    ASSERT_EQ(owner_.RequestsOf(FakeOwner::Call::kGetGroup).size(), 1u);
    std::vector<int32_t> read = owner_.RequestsOf(FakeOwner::Call::kGetGroup)[0].codes;
    // Sorted because the test is about which settings are read, not in what order. The connection
    // kind, 107, is not part of this group.
    std::sort(read.begin(), read.end());
    EXPECT_EQ(read, (std::vector<int32_t>{4001, 4002, 4003, 4004, 5002, 5003, 5004}));
    std::vector<FakeOwner::Request> writes = owner_.RequestsOf(FakeOwner::Call::kSetGroup);
    ASSERT_EQ(writes.size(), 1u);
    // Only the two boxes that changed are written; the names and numbers the user left alone are
    // not sent back.
    EXPECT_EQ(writes[0].text, "1/0|5004~No|4004~Yes");
}

TEST_F(LogOptions, ASimpleConnectionShowsTheDataLogSettingsDisabledAndItsBoxFixed) {
    // The stored data log setting is "Yes", so the box is shown checked although it cannot be
    // used: the kind disables it but does not change what the server has.
    owner_.values[107] = "7015";
    owner_.values[4004] = "Yes";
    RunOptions([&](WINDOW d) {
        for (int32_t id : {16, 17, 18, 19, 7, 8, 9, 11, 12}) {
            EXPECT_FALSE(Active(d, id)) << id;
        }
        EXPECT_TRUE(Active(d, 14));
        (void)xvt_test::ClickControl(xvt_win_get_ctl(d, 16));  // taken or not, nothing changes
        EXPECT_TRUE(xvt_ctl_is_checked(xvt_win_get_ctl(d, 16)));
        ASSERT_TRUE(xvt_test::ClickControl(xvt_win_get_ctl(d, 1)));
    });
    // Nothing was changed, so leaving through control 1 writes nothing.
    EXPECT_TRUE(owner_.RequestsOf(FakeOwner::Call::kSetGroup).empty());
}

TEST_F(LogOptions, AFileNameTakesNoSeparatorOrControlCharacterAndAFailedSaveKeepsTheDialog) {
    RunOptions([&](WINDOW d) {
        // The three characters are typed one by one: "|" and "~" are refused with a note each, and
        // the "2" after them is still taken.
        TypeInto(d, 14, "|~2");
        EXPECT_EQ(Title(xvt_win_get_ctl(d, 14)), "EVENT.LOG2");
        owner_.FailNext(FakeOwner::Call::kSetGroup, 34);
        ASSERT_TRUE(xvt_test::ClickControl(xvt_win_get_ctl(d, 1)));
        EXPECT_TRUE(xvt_vobj_is_valid(d));
        // Each refused character is told, naming the field.
        EXPECT_EQ(
            notes_,
            (Lines{"Event Log Filename cannot hold \"|\".", "Event Log Filename cannot hold \"~\".",
                   "The settings of \"Log Options\" were not saved (status 34: link busy)."}));
        // After the failed save the dialog still holds the edit as unsaved, so a second press
        // sends the same change again and closes.
        ASSERT_TRUE(xvt_test::ClickControl(xvt_win_get_ctl(d, 1)));
        EXPECT_FALSE(xvt_vobj_is_valid(d));
    });
    std::vector<FakeOwner::Request> writes = owner_.RequestsOf(FakeOwner::Call::kSetGroup);
    // The failed write is recorded as well, so the one that went through is the second.
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[1].text, "1/0|5002~EVENT.LOG2");
}

TEST_F(LogOptions, AStoredNameTheServerMustNotBeGivenIsNotShown) {
    // "|" separates the items in a written group, as "5004~No|4004~Yes" shows, so this name could
    // not be sent back as it is. The field stays empty and the note names the stored value, so the
    // user still learns what the server holds.
    owner_.values[5002] = "EVENT|LOG";
    RunOptions([&](WINDOW d) { EXPECT_EQ(Title(xvt_win_get_ctl(d, 14)), ""); });
    ASSERT_EQ(notes_.size(), 1u);
    EXPECT_NE(notes_[0].find("EVENT|LOG"), std::string::npos) << notes_[0];
}

}  // namespace
}  // namespace kestrel
