/*
 * Carries the three schedule texts between the server and the window and words what the user is
 * told about it. Lists are numbered 0 to 2, and that number indexes the names, the attributes and
 * the arrays of plan and outcome alike. A save takes a finished plan, reads the server again,
 * writes only if no list stands in the way, and returns an outcome for each list. The text
 * functions touch no gateway: they pick lists by state and join their names into sentences.
 */
#include "scheduling/schedule_save.h"

#include "foundation/status_text.h"
#include "scheduling/schedule_texts.h"

namespace kestrel {

namespace {

// Indexed by list number, so the order has to match kScheduleAttributes; a swap would name the
// wrong schedule to the user.
const char* const kScheduleNames[3] = {"shutdown", "battery calibration", "self test"};

template <class Predicate>
std::vector<int32_t> ListsWhere(Predicate wanted) {
    std::vector<int32_t> lists;
    for (int32_t list = 0; list < 3; ++list) {
        if (wanted(list)) {
            lists.push_back(list);
        }
    }
    return lists;
}

// "the self test schedule", "the shutdown and self test schedules".
std::string Schedules(const std::vector<int32_t>& lists) {
    return "the " + ScheduleNames(lists) + (lists.size() == 1 ? " schedule" : " schedules");
}

// "the self test schedule (status 10)", each list with its status.
std::string SchedulesWithStatus(const std::vector<int32_t>& lists, const Status status[3]) {
    std::string text = "the ";
    for (std::size_t i = 0; i < lists.size(); ++i) {
        if (i > 0) {
            text += i + 1 == lists.size() ? " and " : ", ";
        }
        text += std::string(kScheduleNames[lists[i]]) + " schedule (" +
                StatusText(status[lists[i]]) + ")";
    }
    return text;
}

std::string Capitalised(std::string text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') {
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    }
    return text;
}

}  // namespace

ScheduleReads ReadScheduleTexts(AttributeGateway& gateway) {
    ScheduleReads reads;
    // A failed read does not end the loop. Its status stands beside whatever text the call left,
    // so the status has to be looked at before the text.
    for (int32_t list = 0; list < 3; ++list) {
        reads.status[list] = gateway.GetAttribute(kScheduleAttributes[list], reads.text[list]);
    }
    return reads;
}

bool ScheduleWritePlan::Refused() const {
    for (ListPlan plan : list) {
        if (plan == ListPlan::kUnread || plan == ListPlan::kTooLong) {
            return true;
        }
    }
    return false;
}

bool ScheduleWritePlan::Writes() const {
    for (ListPlan plan : list) {
        if (plan == ListPlan::kWrite) {
            return true;
        }
    }
    return false;
}

// A list still at kNotSent passes, since that is also the state of one the plan leaves alone. An
// outcome with nothing sent at all therefore passes too, and a caller must ask the plan whether it
// refused.
bool ScheduleSaveOutcome::Checked() const {
    for (ListSaved saved : list) {
        if (saved == ListSaved::kChanged || saved == ListSaved::kUnchecked) {
            return false;
        }
    }
    return true;
}

// Looks only at lists planned as kWrite, so a plan that writes nothing is complete at once. That
// includes a refused plan without such a list, so Refused has to be tested separately.
bool ScheduleSaveOutcome::Complete(const ScheduleWritePlan& plan) const {
    for (int32_t n = 0; n < 3; ++n) {
        if (plan.list[n] == ListPlan::kWrite && list[n] != ListSaved::kSaved) {
            return false;
        }
    }
    return true;
}

bool ScheduleSaveOutcome::AnySaved() const {
    for (ListSaved saved : list) {
        if (saved == ListSaved::kSaved) {
            return true;
        }
    }
    return false;
}

ScheduleSaveOutcome SaveScheduleTexts(AttributeGateway& gateway, const ScheduleWritePlan& plan) {
    ScheduleSaveOutcome outcome;
    if (plan.Refused()) {
        return outcome;
    }
    // Every list is compared with the server's before the first write, so that a save that
    // stops for one list has sent nothing.
    for (int32_t list = 0; list < 3; ++list) {
        if (plan.list[list] != ListPlan::kWrite) {
            continue;
        }
        std::string now;
        const Status read = gateway.GetAttribute(kScheduleAttributes[list], now);
        if (read != Status::kOk) {
            // The loop goes on after a failed read, so the outcome names every list in trouble and
            // not just the first.
            outcome.list[list] = ListSaved::kUnchecked;
            outcome.status[list] = read;
        } else if (now != plan.read[list] && now != plan.text[list]) {
            // (A server that holds the user's text already has no change of its own to lose.)
            outcome.list[list] = ListSaved::kChanged;
            outcome.server[list] = std::move(now);
        }
    }
    if (!outcome.Checked()) {
        return outcome;
    }
    for (int32_t list = 0; list < 3; ++list) {
        if (plan.list[list] != ListPlan::kWrite) {
            continue;
        }
        // The text sent is the one fixed in the plan, so ScheduleTexts::Saved can record that same
        // text afterwards.
        const Status written = gateway.SetAttribute(kScheduleAttributes[list], plan.text[list]);
        outcome.list[list] = written == Status::kOk ? ListSaved::kSaved : ListSaved::kFailed;
        outcome.status[list] = written;
    }
    return outcome;
}

const char* ScheduleName(int32_t list) {
    return list >= 0 && list < 3 ? kScheduleNames[list] : "";
}

std::string ScheduleNames(const std::vector<int32_t>& lists) {
    std::string text;
    for (std::size_t i = 0; i < lists.size(); ++i) {
        // With three lists, i = 1 adds a comma and i = 2, where i + 1 equals the size, adds the
        // word "and"; a single list gets neither.
        if (i > 0) {
            text += i + 1 == lists.size() ? " and " : ", ";
        }
        text += ScheduleName(lists[i]);
    }
    return text;
}

// Gives an empty text for a plan that has neither kind of list. Unread lists share one sentence,
// as the reason is the same for them; each list that is too long gets its own, as its length
// differs.
std::string RefusedSaveText(const ScheduleWritePlan& plan) {
    const std::vector<int32_t> unread =
        ListsWhere([&](int32_t list) { return plan.list[list] == ListPlan::kUnread; });
    const std::vector<int32_t> tooLong =
        ListsWhere([&](int32_t list) { return plan.list[list] == ListPlan::kTooLong; });
    std::string text;
    if (!unread.empty()) {
        // Another OK cannot help: what the server holds there was never read.
        text = "The events added to " + Schedules(unread) +
               " cannot be saved: " + (unread.size() == 1 ? "that schedule" : "those schedules") +
               " could not be read from the server when this window opened.";
    }
    for (int32_t list : tooLong) {
        text += std::string(text.empty() ? "" : " ") + Capitalised(Schedules({list})) +
                " is too long to save: " + std::to_string(plan.text[list].size()) +
                " characters, and no more than " + std::to_string(kMaxScheduleText) +
                " can be read back.";
    }
    if (text.empty()) {
        return text;
    }
    return text +
           " Nothing has been saved. Delete those events and press OK again, or press Cancel to "
           "discard your changes.";
}

// The cases are tried in order: unchecked lists first, because then nothing was written; then no
// failure, which gives an empty text; then nothing saved; last a mix of saved and failed.
std::string SaveFailureText(const ScheduleWritePlan& plan, const ScheduleSaveOutcome& outcome) {
    const std::vector<int32_t> unchecked =
        ListsWhere([&](int32_t list) { return outcome.list[list] == ListSaved::kUnchecked; });
    if (!unchecked.empty()) {
        return "The schedules could not be compared with the server's before saving: " +
               SchedulesWithStatus(unchecked, outcome.status) +
               " could not be read. Nothing has been written. Your changes are kept: press OK "
               "to try again, or Cancel to discard them.";
    }
    const std::vector<int32_t> saved = ListsWhere([&](int32_t list) {
        return plan.list[list] == ListPlan::kWrite && outcome.list[list] == ListSaved::kSaved;
    });
    const std::vector<int32_t> failed = ListsWhere([&](int32_t list) {
        return plan.list[list] == ListPlan::kWrite && outcome.list[list] != ListSaved::kSaved;
    });
    if (failed.empty()) {
        return "";
    }
    if (saved.empty()) {
        return "The schedule could not be saved: " + SchedulesWithStatus(failed, outcome.status) +
               ". Your changes are kept: press OK to try again, or Cancel to discard them.";
    }
    // What the server holds now is no longer the user's to discard.
    const bool one = failed.size() == 1;
    // With list 0 saved and list 2 failed, this says that the shutdown schedule was saved, that
    // the self test schedule with its status was not, and that Cancel loses only the changes to
    // the latter.
    return Capitalised(Schedules(saved)) + (saved.size() == 1 ? " was" : " were") + " saved. " +
           Capitalised(SchedulesWithStatus(failed, outcome.status)) + (one ? " was" : " were") +
           " not saved. Press OK to try again. Cancel closes the " + "window: " + Schedules(saved) +
           (saved.size() == 1 ? " stays" : " stay") + " as saved, and your changes to " +
           Schedules(failed) + " are lost.";
}

// Takes at least one changed list for granted: with none, the names would be empty and the plural
// wording used.
std::string ChangedOnServerQuestion(const ScheduleSaveOutcome& outcome) {
    const std::vector<int32_t> changed =
        ListsWhere([&](int32_t list) { return outcome.list[list] == ListSaved::kChanged; });
    const bool one = changed.size() == 1;
    return "The server's " + ScheduleNames(changed) + (one ? " schedule has" : " schedules have") +
           " changed since this window read " + (one ? "it" : "them") +
           " (another console may have changed " + (one ? "it" : "them") +
           "). Nothing has been saved yet.\n\nKeep Mine writes your " +
           (one ? "schedule over the server's" : "schedules over the server's") +
           "; Reload shows the server's in place of your changes to " + (one ? "it." : "them.");
}

// The position in this vector is the number of the answer, so the order has to match
// kChangedCancel, kChangedKeepMine and kChangedReload.
std::vector<std::string> ChangedOnServerButtons() {
    // Cancel first, the default: neither the user's changes nor the server's are lost.
    return {"Cancel", "Keep Mine", "Reload"};
}

}  // namespace kestrel
