#pragma once

// The exchanges of the scheduling window with the server and what it tells the user of them,
// without the window: the three reads when it opens, and a save decided before anything is
// sent, checked against the server just before the first write, and told list by list.
//
//   ScheduleReads reads = ReadScheduleTexts(gateway);   // off the user-interface thread
//   texts.Load(schedule, reads);
//   ScheduleWritePlan plan = texts.Plan(schedule, true);
//   if (plan.Refused()) ... RefusedSaveText(plan) ...
//   ScheduleSaveOutcome outcome = SaveScheduleTexts(gateway, plan);  // off it too
//   texts.Saved(plan, outcome);

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/status.h"
#include "scheduling/attribute_gateway.h"

namespace kestrel {

// What the reads of the three schedule attributes answered, by list number.
struct ScheduleReads {
    Status status[3] = {Status::kOk, Status::kOk, Status::kOk};
    std::string text[3];
};

// The three reads in list order. It touches the gateway alone, so it may run on any thread.
ScheduleReads ReadScheduleTexts(AttributeGateway& gateway);

// What a save does with one list, decided before anything is sent.
enum class ListPlan {
    kLeave,    // nothing to send: unchanged, or unread and without events
    kWrite,    // `text` goes to the server
    kUnread,   // it holds events, but the server's list was never read: writing would lose it
    kTooLong,  // `text` is longer than a schedule that can be read back
};

struct ScheduleWritePlan {
    ListPlan list[3] = {ListPlan::kLeave, ListPlan::kLeave, ListPlan::kLeave};
    std::string text[3];  // what is written, or what would be
    std::string read[3];  // what the server held when the list was read
    // A list that cannot be saved stops the whole save: nothing at all is sent.
    bool Refused() const;
    bool Writes() const;
};

// What became of each list of a save.
enum class ListSaved {
    kNotSent,    // not in the plan, or the save stopped before it
    kSaved,      // the server holds the list's text now
    kFailed,     // its write failed (`status`)
    kChanged,    // the server's list is no longer what was read (`server` holds it now)
    kUnchecked,  // its read before the write failed (`status`)
};

struct ScheduleSaveOutcome {
    ListSaved list[3] = {ListSaved::kNotSent, ListSaved::kNotSent, ListSaved::kNotSent};
    Status status[3] = {Status::kOk, Status::kOk, Status::kOk};
    std::string server[3];
    // Every list of the plan was checked, so the writes were made.
    bool Checked() const;
    // Every list the plan writes is saved.
    bool Complete(const ScheduleWritePlan& plan) const;
    bool AnySaved() const;
};

// Reads every list the plan writes again; when each is still what was read (or already what
// the plan writes), writes them in list order (a failed write does not stop the next one). Any
// thread, like the reads.
ScheduleSaveOutcome SaveScheduleTexts(AttributeGateway& gateway, const ScheduleWritePlan& plan);

// What the user calls each list: "shutdown", "battery calibration", "self test"; and several
// joined as "a", "a and b", "a, b and c".
const char* ScheduleName(int32_t list);
std::string ScheduleNames(const std::vector<int32_t>& lists);

// The note for a plan that refused to save (nothing was sent).
std::string RefusedSaveText(const ScheduleWritePlan& plan);
// The note for a save that did not save everything: what was saved and what was not, and what
// the user can do. Only what the server does not hold is offered to be discarded.
std::string SaveFailureText(const ScheduleWritePlan& plan, const ScheduleSaveOutcome& outcome);
// The question for lists the server changed while the window was open, and its buttons.
std::string ChangedOnServerQuestion(const ScheduleSaveOutcome& outcome);
std::vector<std::string> ChangedOnServerButtons();
inline constexpr int32_t kChangedCancel = 0;
inline constexpr int32_t kChangedKeepMine = 1;
inline constexpr int32_t kChangedReload = 2;

}  // namespace kestrel
