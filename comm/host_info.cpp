/*
 * Holds what is known of each server, the lists of such records, and their conversion to and from
 * updates. A finder's update becomes a record through HostFromUpdate, is merged by the host-list
 * manager and goes on to observers through MakeHostUpdate, so threads exchange copies and not
 * record addresses. Lists do not free their records by themselves; the two functions that return
 * shared lists attach a deleter that does.
 */
#include "comm/host_info.h"

#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "foundation/text.h"

namespace kestrel {

namespace {

// Keeps null apart from an empty text: null leaves the slot absent, while "" is stored as a
// present text.
void Assign(std::optional<std::string>& slot, const char* text) {
    if (text == nullptr) {
        slot.reset();
    } else {
        slot = text;
    }
}

int32_t Now() {
    return static_cast<int32_t>(std::time(nullptr));
}

}  // namespace

HostInfo::HostInfo(const char* name) : lastSeen_(Now()) {
    Assign(name_, name);
}

// The last-seen time is carried over, whereas the constructor from a name stamps the present time.
HostInfo::HostInfo(const HostInfo& other)
    : BaseObject(other),
      name_(other.name_),
      machine_(other.machine_),
      address_(other.address_),
      model_(other.model_),
      status_(other.status_),
      severity_(other.severity_),
      access_(other.access_),
      transport_(other.transport_),
      lastSeen_(other.lastSeen_) {}

HostInfo::~HostInfo() = default;

bool HostInfo::IsEqual(const BaseObject* other) const {
    // The cast gives null for a null pointer or an object of another class, and both then count as
    // unequal.
    const auto* host = dynamic_cast<const HostInfo*>(other);
    return host != nullptr && Matches(*host);
}

// The last-seen time is left out, so a server seen again with the same texts still matches its
// earlier record.
bool HostInfo::Matches(const HostInfo& other) const {
    return EqualsNoCase(GetName(), other.GetName()) &&
           EqualsNoCase(GetMachine(), other.GetMachine()) &&
           EqualsNoCase(GetAddress(), other.GetAddress()) &&
           EqualsNoCase(GetModel(), other.GetModel()) &&
           EqualsNoCase(GetStatus(), other.GetStatus()) &&
           EqualsNoCase(GetSeverity(), other.GetSeverity()) &&
           EqualsNoCase(GetAccess(), other.GetAccess()) &&
           EqualsNoCase(GetTransport(), other.GetTransport());
}

void HostInfo::SetName(const char* text) {
    Assign(name_, text);
}
void HostInfo::SetMachine(const char* text) {
    Assign(machine_, text);
}
void HostInfo::SetAddress(const char* text) {
    Assign(address_, text);
}
void HostInfo::SetModel(const char* text) {
    Assign(model_, text);
}
void HostInfo::SetStatus(const char* text) {
    Assign(status_, text);
}
void HostInfo::SetSeverity(const char* text) {
    Assign(severity_, text);
}
void HostInfo::SetTransport(const char* text) {
    Assign(transport_, text);
}

void HostInfo::SetAccess(const char* word) {
    if (word == nullptr) {
        access_.reset();
    } else {
        // The whole word is compared: "GRANT" gives "Granted", but "Granted" itself gives
        // "Denied". Stored texts must therefore not be passed back in as they are.
        access_ = strcasecmp(word, "grant") == 0 ? "Granted" : "Denied";
    }
}

void HostInfo::CopyFrom(const HostInfo& other) {
    if (&other == this) {
        return;
    }
    // Absent texts are taken over too, so a model known here is cleared when the other record has
    // none.
    name_ = other.name_;
    machine_ = other.machine_;
    address_ = other.address_;
    model_ = other.model_;
    status_ = other.status_;
    severity_ = other.severity_;
    access_ = other.access_;
    transport_ = other.transport_;
    lastSeen_ = other.lastSeen_;
}

// The base starts empty instead of being copied, so the two lists share neither nodes nor records.
HostList::HostList(const HostList& other) : LockedList() {
    ListLock source(other);
    ListLock self(*this);
    for (ObjectListNode* node = other.Head(); node != nullptr; node = node->Next()) {
        if (const auto* host = dynamic_cast<const HostInfo*>(node->Element())) {
            // The base class's Append is named because this list's lock is already held here.
            ObjectList::Append(new HostInfo(*host));
        }
    }
}

HostInfo* HostList::FindByName(const char* name) const {
    // This lock ends with the return, so it guards the walk but not the record handed out. A
    // caller that holds the lock as required takes it a second time here, which the lock has to
    // allow.
    ListLock held(*this);
    for (ObjectListNode* node = Head(); node != nullptr; node = node->Next()) {
        auto* host = dynamic_cast<HostInfo*>(node->Element());
        if (host != nullptr && EqualsNoCase(host->GetName(), name)) {
            return host;
        }
    }
    return nullptr;
}

// A name alone may not single out a record: a merged list can hold the same server once over TCP
// and again over NMP.
HostInfo* HostList::FindByNameAndTransport(const char* name, const char* transport) const {
    ListLock held(*this);
    for (ObjectListNode* node = Head(); node != nullptr; node = node->Next()) {
        auto* host = dynamic_cast<HostInfo*>(node->Element());
        if (host != nullptr && EqualsNoCase(host->GetName(), name) &&
            EqualsNoCase(host->GetTransport(), transport)) {
            return host;
        }
    }
    return nullptr;
}

bool HostList::RemoveRecord(const HostInfo* record) {
    ListLock held(*this);
    for (ObjectListNode* node = Head(); node != nullptr; node = node->Next()) {
        // Only addresses are compared, so an equal copy is not removed by mistake. The walk stops
        // right after the unlinking because the node must not be used again.
        if (node->Element() == record) {
            Unlink(node);
            return true;
        }
    }
    return false;
}

std::shared_ptr<HostList> MakeOwnedHostList() {
    return std::shared_ptr<HostList>(new HostList(), [](HostList* list) {
        // The records go first; deleting only the list would leave them without an owner.
        list->ClearAndDelete();
        delete list;
    });
}

std::shared_ptr<HostList> CopyHostList(const HostList& source) {
    return std::shared_ptr<HostList>(new HostList(source), [](HostList* list) {
        list->ClearAndDelete();
        delete list;
    });
}

std::unique_ptr<AttributeUpdate> MakeHostUpdate(int32_t code, const HostInfo& host) {
    auto update = std::make_unique<AttributeUpdate>(code, host.GetName());
    update->AddSubValue(host_update::kName, host.GetName());
    update->AddSubValue(host_update::kMachine, host.GetMachine());
    update->AddSubValue(host_update::kAddress, host.GetAddress());
    update->AddSubValue(host_update::kModel, host.GetModel());
    update->AddSubValue(host_update::kStatus, host.GetStatus());
    update->AddSubValue(host_update::kSeverity, host.GetSeverity());
    update->AddSubValue(host_update::kAccess, host.GetAccess());
    update->AddSubValue(host_update::kTransport, host.GetTransport());
    update->AddSubValue(host_update::kLastSeen, std::to_string(host.GetLastSeen()).c_str());
    return update;
}

std::unique_ptr<HostInfo> HostFromUpdate(const AttributeUpdate& update) {
    bool any = false;
    // Covers the eight texts but not kLastSeen, so an update with nothing but a time gives null.
    for (int32_t code = host_update::kName; code <= host_update::kTransport; ++code) {
        any = any || update.FindSubValue(code) != nullptr;
    }
    if (!any) {
        return nullptr;
    }
    // The constructor sets last seen to now, which remains when no valid time follows below.
    auto host = std::make_unique<HostInfo>(update.FindSubValue(host_update::kName));
    host->SetMachine(update.FindSubValue(host_update::kMachine));
    host->SetAddress(update.FindSubValue(host_update::kAddress));
    host->SetModel(update.FindSubValue(host_update::kModel));
    host->SetStatus(update.FindSubValue(host_update::kStatus));
    host->SetSeverity(update.FindSubValue(host_update::kSeverity));
    // Taken as it stands: SetAccess would turn "Granted" into "Denied".
    if (const char* access = update.FindSubValue(host_update::kAccess)) {
        // Translated back into the words SetAccess expects: "Granted" goes in as "grant" and is
        // stored as "Granted" again, while "Denied" goes in as "deny" and stays "Denied".
        host->SetAccess(strcasecmp(access, "Granted") == 0 ? "grant" : "deny");
    }
    host->SetTransport(update.FindSubValue(host_update::kTransport));
    if (const char* seen = update.FindSubValue(host_update::kLastSeen)) {
        char* end = nullptr;
        // strtol sets errno on overflow but never clears it, so an older error would otherwise
        // reject a good number.
        errno = 0;
        long value = std::strtol(seen, &end, 10);
        // The whole text has to be a number that fits 32 bits: "12x" stops at the x, and
        // "3000000000" fits a 64-bit long but exceeds 2147483647. Either one leaves the time at
        // now.
        if (errno == 0 && end != seen && *end == '\0' && value >= INT32_MIN && value <= INT32_MAX) {
            host->SetLastSeen(static_cast<int32_t>(value));
        }
    }
    return host;
}

}  // namespace kestrel
