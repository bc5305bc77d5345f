// How the simulated UPS answers requests: identification, reads and writes of single items and
// groups, and the faults it is told to put into its replies.
#include <algorithm>
#include <string>
#include <vector>

#include "foundation/status.h"
#include "foundation/text.h"
#include "platform/config/settings.h"
#include "sim/upssim/ups_sim.h"
#include "sim/upssim/ups_sim_internal.h"

namespace kestrel::sim {

using namespace ups_sim_internal;

namespace {

// Commands that act and are not kept as values.
constexpr int32_t kCommands[] = {401, 402,  403,  404,  405,  406,  407,  408, 409,
                                 220, 8401, 8409, 4006, 5006, 4301, 5313, 2318};

// Only SetItem's default branch asks this. A listed code with no case of its own there, such as
// 403, is therefore accepted and dropped instead of being stored as a value.
bool IsCommand(int32_t code) {
    for (int32_t c : kCommands) {
        if (c == code) {
            return true;
        }
    }
    return false;
}

// Event record codes are 20000 + the event number.
bool IsEventRecord(int32_t code) {
    // The range is half open: 20000 is event 0 and 29999 is event 9999. The callers subtract 20000
    // to get the event number.
    return code >= 20000 && code < 30000;
}

}  // namespace

// Builds the reply and describes how to deliver it, but sends nothing and does not wait. The
// pieces, the delay, the gap between pieces and the close flag go back to the caller in the
// Delivery. Answer() is the variant without logging and delivery faults.
Delivery UpsSim::Handle(std::string_view request, std::string_view channel_name, Channel channel) {
    Delivery delivery;
    bool alerts = false;
    {
        // Held from decoding to the look at the outbox, because the store, the status word and the
        // faults are shared. The block ends before Flush(), so this lock is not held while alerts
        // go out.
        std::lock_guard lock(mutex_);
        LogRequest(channel_name, request);
        WireMessage message;
        WireMessage reply;
        // A request that does not decode still gets a reply, one with no items and the bad header
        // status. The content faults apply to that reply too.
        if (DecodeWire(request, message)) {
            reply = Reply(std::move(message), channel);
        } else {
            reply.status = status::kBadHeader;
        }
        std::string text = ApplyContentFaults(reply);
        const Faults& f = faults_;
        // closeCommand works once and is cleared here, while closeEach stays in force. The reply
        // text is dropped, but a write in the request has already taken effect, because Reply()
        // ran first.
        if (channel == Channel::kCommand && (faults_.closeCommand || faults_.closeEach)) {
            faults_.closeCommand = false;
            delivery.close = true;
        } else if (!f.silence) {
            // Negative means no truncation, 0 keeps half, and a positive number keeps that many
            // bytes. For a 200 byte text, 0 leaves 100, 30 leaves 30, and 500 is capped at 200 so
            // that resize() cannot lengthen it.
            if (f.truncate >= 0) {
                std::size_t keep =
                    f.truncate == 0 ? text.size() / 2 : static_cast<std::size_t>(f.truncate);
                text.resize(std::min(keep, text.size()));
            }
            // Works on the text as already truncated, and wins over merged when both are set. It
            // needs two bytes so that neither part is empty; 101 bytes become 50 and 51.
            if (f.split && text.size() > 1) {
                delivery.sends = {text.substr(0, text.size() / 2), text.substr(text.size() / 2)};
                delivery.gapMs = 200;
            } else if (f.merged) {
                // One send carrying the same reply twice, so the receiver has to find the boundary
                // between two messages itself.
                delivery.sends = {text + text};
            } else {
                delivery.sends.push_back(std::move(text));
            }
            delivery.delayMs = f.slowMs;
        }
        alerts = !outbox_.empty();
    }
    if (alerts) {
        Flush();
    }
    return delivery;
}

// Content faults apply here, but silence, closing, truncation, splitting and delay do not, since
// only text is returned. Reply() gets its default channel, and Flush() runs without a check of the
// outbox.
std::string UpsSim::Answer(std::string_view request) {
    std::string text;
    {
        std::lock_guard lock(mutex_);
        WireMessage message;
        WireMessage reply;
        if (DecodeWire(request, message)) {
            reply = Reply(std::move(message));
        } else {
            reply.status = status::kBadHeader;
        }
        text = ApplyContentFaults(reply);
    }
    Flush();
    return text;
}

// Both callers hold mutex_ while this runs. The request is taken by value and moved into the
// reply, so codes, ids and any value not overwritten below come back as they were sent.
WireMessage UpsSim::Reply(WireMessage request, Channel channel) {
    // Identification is answered before the fault checks below, so error, pageFault, failedCode
    // and omittedCode have no effect on it.
    if (request.type == 8 && !request.items.empty() && request.items.front().code == 2010) {
        return Identification(request, channel);
    }
    // The reply is the request with the values filled in.
    WireMessage reply = std::move(request);
    // A non-zero status only for the message types it was set for.
    if (faults_.error != 0 &&
        (faults_.errorTypes.empty() ||
         faults_.errorTypes.find(static_cast<char>('0' + reply.type)) != std::string::npos)) {
        // errorTypes is a string of type digits: "08" hits types 0 and 8, and an empty string hits
        // every type. The status does not stop the loop below, so the items are still read or
        // written.
        reply.status = faults_.error;
    } else {
        reply.status = 0;
    }
    for (WireItem& item : reply.items) {
        // Applies to reads only. The failing item keeps the value it came with, and its status
        // replaces the one set above, while the remaining items are still processed.
        if ((reply.type == 0 || reply.type == 8) && PageFails(faults_.pageFault, item)) {
            reply.status = faults_.pageFault.status;
            continue;
        }
        switch (reply.type) {
            case 0:
                GetItem(item);
                break;
            case 8:
                GroupReadItem(item);
                break;
            case 1:
                SetItem(item);
                break;
            case 9:
                GroupWriteItem(item);
                break;
            default:
                break;
        }
    }
    // The failed code is looked for before the omitted one is erased. If both faults name the same
    // code, the item disappears from the reply but its failure status remains.
    if (reply.type == 0 || reply.type == 8) {
        if (faults_.failedCode != 0 &&
            std::any_of(reply.items.begin(), reply.items.end(),
                        [&](const WireItem& item) { return item.code == faults_.failedCode; })) {
            reply.status = faults_.failedStatus;
        }
        if (faults_.omittedCode != 0) {
            std::erase_if(reply.items,
                          [&](const WireItem& item) { return item.code == faults_.omittedCode; });
        }
    }
    return reply;
}

// Builds a new message instead of filling in the request, so only the community, id and group are
// carried over. The item asked for as 2010 is answered as 2011.
WireMessage UpsSim::Identification(const WireMessage& request, Channel channel) const {
    WireMessage reply;
    reply.community = request.community;
    reply.type = faults_.idType0 ? 0 : 8;
    reply.id = request.id;
    reply.group = request.group;
    std::string computer = options_.computerName;
    if (computer.empty()) {
        computer = platform::Setting("ComputerName", "SIMSERVER");
    }
    // A mailslot asker reaches the server by the pipes of its computer.
    std::string name = channel == Channel::kMailslot ? "\\\\" + computer : options_.hostName;
    // Only the computer name in 2036 is replaced. The item's own value was worked out above and
    // still names this server, even for a mailslot asker.
    if (faults_.echoName) {
        // The query names the asker, plainly or as "\\NAME\mailslot\...".
        std::string_view asker = request.items.front().value;
        // "\\PC1\mailslot\x" loses its two leading backslashes and is cut at the next one, leaving
        // "PC1". Without a further backslash the rest is kept whole, and a plain name is used as
        // it is.
        if (asker.substr(0, 2) == "\\\\") {
            asker.remove_prefix(2);
            asker = asker.substr(0, asker.find('\\'));
        }
        computer = std::string(asker);
    }
    WireItem item;
    item.code = 2011;
    item.subs = {{207, store_.Get(207)},
                 {78, store_.Get(78)},
                 {210, std::to_string(statusWord_)},
                 {2036, computer}};
    item.value = name;
    reply.items.push_back(std::move(item));
    return reply;
}

// Returns up to five entries from index `first`, each ended by a newline. With 12 entries, "10"
// gives the last two, while "12", a negative number or text that is no number gives "0".
std::string UpsSim::PageOf(const std::vector<std::string>& log, std::string_view first) const {
    int32_t n = 0;
    if (!ToInt(first, n) || n < 0 || static_cast<std::size_t>(n) >= log.size()) {
        return "0";
    }
    std::string page;
    for (std::size_t i = static_cast<std::size_t>(n);
         i < log.size() && i < static_cast<std::size_t>(n) + 5; ++i) {
        page += log[i];
        page += '\n';
    }
    return page;
}

// Joins with commas the names of the users whose field `flag_code` is "yes" in any letter case. A
// missing field counts as no, and the result is empty when nobody matches.
std::string UpsSim::UsersWith(int32_t flag_code) const {
    std::string names;
    for (const auto& user : store_.users().entries()) {
        auto it = user.fields.find(flag_code);
        if (it != user.fields.end() && EqualsNoCase(it->second, "yes")) {
            names += names.empty() ? "" : ",";
            names += user.name;
        }
    }
    return names;
}

// For the two logs the incoming value is an argument, the index of the first entry wanted, and is
// then overwritten with the page. For the other codes the incoming value is ignored.
void UpsSim::GetItem(WireItem& item) {
    switch (item.code) {
        case 5005:
            item.value = PageOf(store_.event_log(), item.value);
            return;
        case 4005:
            item.value = PageOf(store_.data_log(), item.value);
            return;
        case 10003:
            item.value = store_.users().JoinNames();
            return;
        case 6010:
            item.value = store_.services().JoinNames();
            return;
        case 210:
            item.value = std::to_string(statusWord_);
            return;
        default:
            item.value = store_.Get(item.code);
    }
}

void UpsSim::GroupReadItem(WireItem& item) {
    if (item.subs.empty()) {
        GetItem(item);
        return;
    }
    // A null here is ambiguous, so name_code and the event test are consulted with it. For a plain
    // group it means each sub-value is read from the store; for a record it means none was found,
    // and the sub-values are blanked.
    const Fields* fields = nullptr;
    int32_t name_code = 0;
    if (IsEventRecord(item.code)) {
        fields = store_.FindEvent(item.code - 20000);
    } else if (item.code == 6101) {
        name_code = 6001;
    } else if (item.code == 10032) {
        name_code = 10030;
    }
    if (name_code != 0) {
        const WireSubValue* name = item.FindSub(name_code);
        const NamedEntries& list = item.code == 6101 ? store_.users() : store_.services();
        const NamedEntries::Entry* entry = name != nullptr ? list.Find(name->text) : nullptr;
        fields = entry != nullptr ? &entry->fields : nullptr;
    }
    for (WireSubValue& sub : item.subs) {
        // The name that selected the record is left in the reply as the asker wrote it, even when
        // no such record exists.
        if (sub.code == name_code) {
            continue;
        }
        // The default iterator only gives the expression a type. It is not compared or read,
        // because the next test checks `fields` first.
        auto it = fields != nullptr ? fields->find(sub.code) : Fields::const_iterator();
        if (fields != nullptr && it != fields->end()) {
            sub.text = it->second;
        } else if (IsEventRecord(item.code) &&
                   (sub.code == 10004 || sub.code == 10020 || sub.code == 10024)) {
            // Reached only when the event record has no value of its own for this code. The list
            // is then derived from the users' flags: 10004 from 6002, 10020 from 6004 and 10024
            // from 6008.
            sub.text = UsersWith(sub.code == 10004 ? 6002 : sub.code == 10020 ? 6004 : 6008);
        } else if (fields == nullptr && name_code == 0 && !IsEventRecord(item.code)) {
            sub.text = store_.Get(sub.code);
        } else {
            sub.text.clear();
        }
    }
    item.value.clear();
}

// Single writes come here directly, and so do the sub-values of a plain group. Nothing is
// returned, so a value that a case does not accept is ignored without changing the reply's status.
void UpsSim::SetItem(const WireItem& item) {
    const std::string& value = item.value;
    switch (item.code) {
        case 10003:
            store_.users().KeepOnly(value);
            return;
        case 6010:
            store_.services().KeepOnly(value);
            return;
        case 207:
            store_.Set(207, value);
            Push(207, value);
            return;
        case 210: {
            int32_t word = 0;
            // The number replaces the whole word, not single bits. Text that is no number, or the
            // current word again, changes nothing and pushes nothing.
            if (ToInt(value, word) && word != statusWord_) {
                statusWord_ = word;
                store_.Set(210, value);
                Push(210, value);
            }
            return;
        }
        case 402: {
            // The generation makes a repeated command extend the test. If a second 402 arrives
            // before the first timer fires, that timer holds 1 while alarmGen_ is 2 and does
            // nothing; the second timer clears the bit. The other timed commands use the same
            // scheme.
            uint32_t gen = ++alarmGen_;
            SetStatusBits(kLightsTest, true);
            After(alarmMs_, [this, gen] {
                if (gen == alarmGen_) {
                    SetStatusBits(kLightsTest, false);
                }
            });
            return;
        }
        case 405: {
            uint32_t gen = ++simulationGen_;
            AddEvent("Simulated power failure");
            SetStatusBits(kSimulatingFailure | kOnBattery, true);
            After(simulationMs_, [this, gen] {
                if (gen == simulationGen_) {
                    // The on-battery bit is cleared only if onBattery_ is not set at that moment.
                    // Otherwise the end of the simulation would hide an outage that is still going
                    // on.
                    SetStatusBits(kSimulatingFailure | (onBattery_ ? 0 : kOnBattery), false);
                }
            });
            return;
        }
        case 408:
            if (value == "410") {
                uint32_t gen = ++calibrationGen_;
                AddEvent("Run time calibration started");
                SetStatusBits(kCalibrating, true);
                After(calibrationMs_, [this, gen] {
                    if (gen == calibrationGen_) {
                        AddEvent("Run time calibration ended");
                        SetStatusBits(kCalibrating, false);
                    }
                });
            } else if (value == "411") {
                // Raising the generation disarms the pending timer, which would otherwise record
                // an end for a calibration that was cancelled.
                ++calibrationGen_;
                AddEvent("Run time calibration cancelled");
                SetStatusBits(kCalibrating, false);
            }
            return;
        case 409: {
            uint32_t gen = ++selftestGen_;
            SetStatusBits(kSelfTest, true);
            After(selftestMs_, [this, gen] {
                if (gen == selftestGen_) {
                    // The result and its date are stored only when the test ends, so until then
                    // reads give the previous ones. A restarted test delays them again.
                    store_.Set(41, "313");
                    store_.Set(39, LocalTime("%m/%d/%y"));
                    AddEvent("Self test passed");
                    SetStatusBits(kSelfTest, false);
                    Push(41, "313");
                }
            });
            return;
        }
        case 220:
            if (value == "388" || value == "389") {
                SetStatusBits(kBypass, value == "388");
                AddEvent(value == "388" ? "UPS on bypass" : "UPS off bypass");
            }
            return;
        case 8401:
            if (value == "8402") {
                AddEvent("Server shutting down");
                SetStatusBits(kShuttingDown, true);
                Push(8406, "8402");
            } else if (value == "8403") {
                AddEvent("Server shutdown cancelled");
                SetStatusBits(kShuttingDown, false);
            }
            return;
        case 5313:
            // Keeps the first entry and drops the rest. The minimum stops resize() from adding a
            // blank entry to an empty log. The data log below is emptied completely.
            store_.event_log().resize(std::min<std::size_t>(store_.event_log().size(), 1));
            store_.Set(5007, "");
            return;
        case 4301:
            store_.data_log().clear();
            return;
        default:
            if (!IsCommand(item.code)) {
                store_.Set(item.code, value);
            }
    }
}

// Writes a group either into one record's fields or, for a plain code, item by item through
// SetItem(). The record is settled before any field is written.
void UpsSim::GroupWriteItem(const WireItem& item) {
    if (item.subs.empty()) {
        SetItem(item);
        return;
    }
    Fields* fields = nullptr;
    int32_t name_code = 0, former_code = 0;
    if (IsEventRecord(item.code)) {
        fields = &store_.Event(item.code - 20000);
    } else if (item.code == 6101) {
        name_code = 6001;
        former_code = 6011;
    } else if (item.code == 10032) {
        name_code = 10030;
        former_code = 10031;
    }
    if (name_code != 0) {
        const WireSubValue* name = item.FindSub(name_code);
        // Without a name there is no record to write to, so the whole group is dropped.
        if (name == nullptr || name->text.empty()) {
            return;
        }
        NamedEntries& list = item.code == 6101 ? store_.users() : store_.services();
        const WireSubValue* former = item.FindSub(former_code);
        // With a former name the entry is renamed and its fields are then written; without one,
        // the entry of that name is found or added.
        fields = former != nullptr ? &list.Rename(former->text, name->text).fields
                                   : &list.FindOrAdd(name->text).fields;
    }
    for (const WireSubValue& sub : item.subs) {
        if (sub.code == name_code || sub.code == former_code) {
            continue;
        }
        if (fields != nullptr) {
            (*fields)[sub.code] = sub.text;
        } else {
            // Taking the ordinary write path means that a command code inside a plain group acts
            // just as it would alone.
            SetItem(WireItem{sub.code, {}, sub.text});
        }
    }
}

// The faults above garbage alter the reply and add up. Of the last three only the first one set
// takes effect, because each returns its own text.
std::string UpsSim::ApplyContentFaults(WireMessage& reply) {
    if (faults_.badId) {
        reply.id += 1000;
    }
    if (faults_.version2) {
        reply.version = "2";
    }
    if (faults_.oversize || faults_.huge) {
        // A reply with a bad header has no items, and the padding needs one to be appended to. If
        // both sizes are set, huge wins with 1048576 bytes over 70000.
        if (reply.items.empty()) {
            reply.items.push_back(WireItem{2026, {}, {}});
        }
        reply.items.front().value.append(faults_.huge ? 1 << 20 : 70000, 'X');
    }
    if (faults_.garbage) {
        return "#?! no message at all, and no bar in it !?#";
    }
    if (faults_.negativeLength) {
        return "-" + EncodeWire(reply);
    }
    if (faults_.badPrefix) {
        std::string body = EncodeBody(reply);
        char prefix[24];
        // The prefix announces ten more than the body's size, padded to three digits: a body of 90
        // bytes gets "100", one of 20 gets "030".
        std::snprintf(prefix, sizeof prefix, "%03zu", body.size() + 3 + 7);
        return prefix + body;
    }
    return EncodeWire(reply);
}

}  // namespace kestrel::sim
