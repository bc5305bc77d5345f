/*
 * Turns the answers to discovery queries into a list of hosts and tells observers when one is
 * found, changed or lost. A finder's thread hands each answer to OnIdentification, which decodes
 * it, builds a HostInfo and merges it into hosts_; AgeHosts then drops hosts that have been silent
 * too long. KeepRecord, AgeHosts and FindHost work on hosts_ under ListLock, and observers are
 * notified once the lock is free. StartThread and Stop own the thread, which must have ended
 * before the members it uses are destroyed.
 */
#include "comm/server_finder.h"

#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "comm/access_check.h"
#include "comm/host_list_manager_base.h"
#include "foundation/config_manager.h"
#include "foundation/status.h"
#include "foundation/text.h"
#include "platform/config/network_gate.h"
#include "platform/config/settings.h"

namespace kestrel {

namespace {

constexpr int32_t kResponseTimeoutId = 215;
// In seconds, as Now() is. It applies only when there is no ConfigManager instance.
constexpr int32_t kDefaultResponseTimeout = 60;

std::string Cut(const char* text) {
    std::string out = text != nullptr ? text : "";
    // Counted in bytes; this bounds how much of a sender's text ends up in a record.
    if (out.size() > kMaxReplyText) {
        out.resize(kMaxReplyText);
    }
    return out;
}

// The leading decimal digits (with a sign), as atol reads them: 0 when there are none, and
// texts out of range saturate, as the 32-bit platform's conversion does.
int32_t Decimal(const char* text) {
    // "12abc" gives 12, "abc" gives 0 and "9999999999" gives 2147483647.
    long long read = text != nullptr ? std::strtoll(text, nullptr, 10) : 0;
    return static_cast<int32_t>(std::clamp<long long>(read, INT32_MIN, INT32_MAX));
}

// The order of the rows is their priority. The row for 1 | 2 has to stand before those for 1 and
// 2, which would match the word 3 as well.
struct StatusRow {
    uint32_t mask;
    bool all;  // every bit of the mask, else any of them
    const char* text;
    char severity;  // 0: left as it was
};

// First match wins.
constexpr StatusRow kStatusRows[] = {
    {1 | 2, true, "Low Battery", '!'},
    {1, true, "On Battery", '!'},
    {2, true, "Battery Discharged", '!'},
    {128, true, "Lights Test In Progress", 0},
    {32, true, "Self Test In Progress", 0},
    {8, true, "Calibrating Run Time", 0},
    {1024, true, "Shutting Down", '!'},
    {512, true, "Abnormal Condition Detected", '!'},
    {256, true, "Overloaded", '!'},
    {4, true, "Upshift Activated", '!'},
    {65536, true, "Downshift Activated", '!'},
    {2048 | 4096 | 8192, false, "On Bypass", '!'},
    {16, true, "Needs a New Battery", '!'},
    {16384, true, "Simulating Power Failure", 0},
};

// The record of the same name and transport, byte for byte.
HostInfo* FindExactly(const HostList& list, const HostInfo& record) {
    // A null text and an empty one count as equal.
    auto same = [](const char* a, const char* b) {
        return std::strcmp(a != nullptr ? a : "", b != nullptr ? b : "") == 0;
    };
    for (ObjectListNode* node = list.Head(); node != nullptr; node = node->Next()) {
        auto* host = dynamic_cast<HostInfo*>(node->Element());
        if (host != nullptr && same(host->GetName(), record.GetName()) &&
            same(host->GetTransport(), record.GetTransport())) {
            // Still owned by the list, so it may be used only while the caller holds the list's
            // lock.
            return host;
        }
    }
    return nullptr;
}

void SetSeverity(std::string& severity, char mark) {
    if (severity.empty()) {
        severity = "  ";
    }
    // Only the first of the two columns changes: '!' on an empty text gives "! ".
    severity[0] = mark;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

ServerFinder::ServerFinder() : codec_(std::make_unique<WrenCodec>()) {}

// Derived members are gone by now, so a finder whose thread uses them calls Stop in its own
// destructor too. A second Stop finds no runner and returns kOk.
ServerFinder::~ServerFinder() {
    (void)Stop();  // waits without limit; fails only for an event never made
}

Status ServerFinder::Stop() {
    if (runner_ == nullptr) {
        return Status::kOk;
    }
    Status result = runner_->GetThread()->StopAndWait();
    // The runner owns the thread, so it goes only after the wait has ended.
    runner_.reset();
    return result;
}

Status ServerFinder::StartThread(std::unique_ptr<Thread> thread) {
    (void)Stop();  // waits without limit; fails only for an event never made
    if (thread == nullptr) {
        return Status::kThreadNotStarted;
    }
    // The earlier thread was stopped above, so a finder has at most one.
    runner_ = std::make_unique<ThreadRunner>(std::move(thread));
    Status result = runner_->Start();
    if (result != Status::kOk) {
        // After a failed start RunningThread gives null and Stop has nothing to wait for.
        runner_.reset();
    }
    return result;
}

Thread* ServerFinder::RunningThread() const {
    // The pointer is good until the next Stop or StartThread, which destroy the thread.
    return runner_ != nullptr ? runner_->GetThread() : nullptr;
}

// ---------------------------------------------------------------------------------------------

UpsServerFinder::UpsServerFinder() = default;

UpsServerFinder::~UpsServerFinder() {
    // A thread still running would walk the list below.
    (void)Stop();  // waits without limit; fails only for an event never made
    // KeepRecord released the records into the list as raw pointers, so they are deleted
    // explicitly.
    hosts_.ClearAndDelete();
}

void UpsServerFinder::SetClock(SecondsSource clock) {
    // To be set before the thread starts: Now reads clock_ without a lock.
    clock_ = std::move(clock);
}

int32_t UpsServerFinder::Now() const {
    return clock_ ? clock_() : static_cast<int32_t>(std::time(nullptr));
}

void UpsServerFinder::DecodeUpsStatus(uint32_t word, std::string& text,
                                      std::string& severity) const {
    // Severity is left alone here, so MakeRecord's two blanks stay.
    if (word == 0) {
        text = "On Line";
        return;
    }
    for (const StatusRow& row : kStatusRows) {
        // The word 9 (1 and 8) stops at "On Battery", as that row comes before the one for 8. For
        // the bypass row a single bit such as 4096 is enough.
        bool hit = row.all ? (word & row.mask) == row.mask : (word & row.mask) != 0;
        if (hit) {
            text = row.text;
            if (row.severity != 0) {
                SetSeverity(severity, row.severity);
            }
            return;
        }
    }
    // Reached when no row matches: the word 64 gives this text and the severity "? ".
    text = "Status Unknown";
    SetSeverity(severity, '?');
}

bool UpsServerFinder::SenderIsLocal(const char* transport, const char* address) const {
    if (transport != nullptr && std::strcmp(transport, "LOCAL") == 0) {
        return true;
    }
    return address != nullptr && platform::IsLocalIpv4Address(address);
}

void UpsServerFinder::OnIdentification(const char* text, const char* transport,
                                       const char* address) {
    // The reply owns the decoded message that item points into, so it has to outlive MakeRecord.
    DecodedReply reply = DecodeReply(text);
    if (reply.item == nullptr) {
        return;
    }
    KeepRecord(MakeRecord(*reply.item, Upper(Cut(reply.item->Value())), transport, address), false);
}

UpsServerFinder::DecodedReply UpsServerFinder::DecodeReply(const char* text) {
    DecodedReply reply;
    if (text == nullptr) {
        return reply;
    }
    reply.message = Codec().DecodeNew(text);
    if (reply.message == nullptr) {
        return reply;
    }
    // Only the first item counts. When it is not a discovery reply, item stays null and
    // OnIdentification drops the whole text.
    auto* item = dynamic_cast<MessageItem*>(reply.message->Items().First());
    if (item != nullptr && item->Code() == kDiscoveryReply) {
        reply.item = item;
    }
    return reply;
}

std::unique_ptr<HostInfo> UpsServerFinder::MakeRecord(const MessageItem& item,
                                                      const std::string& name,
                                                      const char* transport,
                                                      const char* address) const {
    // These values stand when the reply leaves out the matching sub-value; a reply without
    // kCommState thus counts as communicating.
    std::string model = "Unknown UPS Model";
    std::string statusText = "Status Unknown";
    std::string severity = "  ";
    std::string machine;
    int32_t commState = kCommunicating;
    for (ObjectListNode* node = item.SubValues().Head(); node != nullptr; node = node->Next()) {
        const auto* sub = dynamic_cast<const AttributeValue*>(node->Element());
        if (sub == nullptr) {
            continue;
        }
        switch (sub->Code()) {
            case kCommState:
                commState = Decimal(sub->Text());
                break;
            case kModelName:
                model = Cut(sub->Text());
                break;
            case kStatusWord: {
                const char* word = sub->Text();
                // Read as unsigned, because Decimal would turn a word with bit 31 set into
                // 2147483647.
                DecodeUpsStatus(
                    static_cast<uint32_t>(word != nullptr ? std::strtoull(word, nullptr, 10) : 0),
                    statusText, severity);
                break;
            }
            case kReplyMachine:
                machine = Cut(sub->Text());
                break;
            default:
                break;
        }
    }

    auto found = std::make_unique<HostInfo>(name.c_str());
    found->SetLastSeen(Now());
    // In any other state the model and status that were sent are ignored, and the record tells the
    // user to check the cable.
    if (commState == kCommunicating) {
        found->SetModel(model.c_str());
        found->SetSeverity(severity.c_str());
        found->SetStatus(statusText.c_str());
    } else {
        found->SetModel("No UPS Found");
        found->SetSeverity("! ");
        found->SetStatus("Check Cable");
    }
    found->SetMachine(machine.c_str());

    // A remote sender can echo our own name (it is in every query) as its machine name: that
    // counts as this computer only when the reply really came from here.
    bool granted = HostAccessGranted(name.c_str()) == 1;
    // The machine name is a second chance, tried only when the host name alone was not granted.
    if (!granted && !machine.empty()) {
        granted = SenderIsLocal(transport, address) ? HostAccessGranted(machine.c_str()) == 1
                                                    : SharedAccessGranted(machine.c_str()) == 1;
    }
    found->SetAccess(granted ? "grant" : "deny");
    found->SetTransport(transport);
    if (address != nullptr) {
        found->SetAddress(address);
    }
    // Comes after the checks above so that it overrides a "deny" they may have set.
    if (transport != nullptr && std::strcmp(transport, "LOCAL") == 0) {
        found->SetAccess("grant");
    }

    return found;
}

void UpsServerFinder::KeepRecord(std::unique_ptr<HostInfo> found, bool exactName) {
    // Lookup, refresh and append under the list's lock: other threads copy the list meanwhile.
    // Observers are called after the lock is let go (they take locks of their own).
    std::unique_ptr<AttributeUpdate> update;
    {
        ListLock held(hosts_);
        HostInfo* listed =
            exactName ? FindExactly(hosts_, *found)
                      : hosts_.FindByNameAndTransport(found->GetName(), found->GetTransport());
        if (listed == nullptr) {
            // Built before release(), which leaves found empty; from then on the list owns the
            // record.
            update = MakeHostUpdate(kFinderHostFound, *found);
            hosts_.Append(found.release());
        } else if (listed->Matches(*found)) {
            // Nothing else differs, so update stays null and observers hear nothing, but the
            // host's age starts anew.
            listed->SetLastSeen(found->GetLastSeen());
        } else {
            // Overwritten in place, so the record keeps its position in the list.
            listed->CopyFrom(*found);
            update = MakeHostUpdate(kFinderHostChanged, *listed);
        }
    }
    if (update != nullptr) {
        Notify(update.get());
    }
}

void UpsServerFinder::AgeHosts() {
    int32_t timeout = kDefaultResponseTimeout;
    if (ConfigManager* config = ConfigManager::Instance()) {
        std::string text;
        (void)config->GetById(kResponseTimeoutId, text);  // a missing key gives the schema default
        // A text without leading digits gives 0, and a host is then dropped once it is more than 0
        // seconds old.
        timeout = Decimal(text.c_str());
    }
    // Read once, so all hosts are judged at the same moment. With a timeout of 60, a host last
    // seen at 1000 is kept at 1060 and dropped at 1061.
    int32_t now = Now();

    // Takes over the removed records, which must live until observers have been told of them,
    // after the lock is let go.
    std::vector<std::unique_ptr<HostInfo>> dropped;
    {
        ListLock held(hosts_);
        ObjectListNode* node = hosts_.Head();
        while (node != nullptr) {
            auto* host = dynamic_cast<HostInfo*>(node->Element());
            // Advanced first, because RemoveRecord takes the current record out of the list.
            node = node->Next();
            // 64-bit difference: a clock far from the record's time must not wrap.
            if (host != nullptr &&
                static_cast<int64_t>(now) - static_cast<int64_t>(host->GetLastSeen()) > timeout) {
                hosts_.RemoveRecord(host);
                dropped.emplace_back(host);
            }
        }
    }
    for (const std::unique_ptr<HostInfo>& host : dropped) {
        std::unique_ptr<AttributeUpdate> update = MakeHostUpdate(kFinderHostLost, *host);
        Notify(update.get());
    }
}

std::unique_ptr<HostInfo> UpsServerFinder::FindHost(const char* name) const {
    ListLock held(hosts_);
    const HostInfo* host = hosts_.FindByName(name);
    // A copy, since the finder's thread may change or drop the listed record as soon as the lock
    // is free.
    return host != nullptr ? std::make_unique<HostInfo>(*host) : nullptr;
}

std::shared_ptr<HostList> UpsServerFinder::Hosts() const {
    return CopyHostList(hosts_);
}

// ---------------------------------------------------------------------------------------------

std::string DiscoveryQueryText(WrenCodec& codec, const std::string& asker) {
    Message query(message_type::kGroupRead);
    // A group read takes a group-read item; a refused item goes with the temporary.
    (void)query.AddItem(
        std::make_unique<MessageItem>(message_type::kGroupRead, kDiscoveryQuery, asker.c_str()));
    if (codec.Encode(&query) == Status::kOk && query.FirstTransaction() != nullptr) {
        return query.FirstTransaction()->RequestText();
    }
    // Empty means there is no query to send; RpcFinderThread tests for it before calling Query.
    return {};
}

void ReadDiscoveryAnswers(Thread& thread, UpsServerFinder& finder, int32_t capacity,
                          int32_t quietWaits, const AnswerSource& receive, const AnswerSink& take) {
    // Counts the silent waits still allowed before the first answer; after that answer it is no
    // longer used.
    int32_t forgiven = quietWaits;
    bool answered = false;
    // One byte more than receive may fill, so an answer of full capacity still has room for its
    // terminator.
    std::vector<char> buffer(static_cast<std::size_t>(capacity) + 1);
    while (!thread.StopRequested()) {
        std::fill(buffer.begin(), buffer.end(), '\0');
        int32_t received = 0;
        std::optional<std::string> sender;
        // With quietWaits 3, receive is offered 4 waits. A time-out that leaves waits at 4 ends
        // the pass, while one that leaves it at 1 brings forgiven to 2 and the next offer to 3.
        int32_t waits = answered ? 1 : forgiven + 1;
        Status result = receive(buffer.data(), capacity, received, sender, waits);
        // Tested again because receive may have blocked for long; an answer that arrives during a
        // stop is not handed on.
        if (thread.StopRequested()) {
            return;
        }
        if (result == Status::kOk) {
            buffer[static_cast<std::size_t>(received)] = '\0';
            // Both pointers are good only during the call, as the buffer is cleared and filled
            // again on the next turn.
            take(buffer.data(), sender ? sender->c_str() : nullptr);
            answered = true;
        } else if (result == Status::kTimeout && !answered && forgiven >= std::max(waits, 1)) {
            forgiven -= std::max(waits, 1);  // a time-out that took the last wait ends the pass
        } else {
            // After an answer, the first time-out lands here and ends the pass; any other failure
            // does so at once.
            break;
        }
    }
    // Ageing comes last, so hosts that answered in this pass have been refreshed before their age
    // is tested.
    if (!thread.StopRequested()) {
        finder.AgeHosts();
    }
}

}  // namespace kestrel
