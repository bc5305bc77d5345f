#include "comm/host_list_manager.h"

#include <strings.h>

#include <cstring>

#include "comm/access_check.h"
#include "foundation/attribute_update.h"
#include "foundation/config_manager.h"
#include "foundation/config_schema.h"
#include "foundation/status.h"
#include "foundation/system_query.h"
#include "foundation/text.h"

namespace kestrel {
namespace {

constexpr int32_t kRpcSetting = config_id::kRpc;
constexpr int32_t kTcpIpSetting = config_id::kTcpIp;
constexpr int32_t kIpxSpxSetting = config_id::kIpxSpx;
constexpr const char* kNamedPipe = "NMP";

// A Communication switch: on when it reads "Yes" in any case (the default).
bool Enabled(int32_t id) {
    std::string value = "Yes";
    if (ConfigManager* config = ConfigManager::Instance()) {
        (void)config->GetById(id, value);  // a missing key gives the schema default
    }
    return strcasecmp(value.c_str(), "Yes") == 0;
}

bool IsNamedPipe(const HostInfo& host) {
    return host.GetTransport() != nullptr && std::strcmp(host.GetTransport(), kNamedPipe) == 0;
}

int32_t Preference(const char* transport) {
    const char* order[] = {"LOCAL", "TCP", "SPX"};
    for (int32_t i = 0; i < 3; ++i) {
        if (EqualsNoCase(transport, order[i])) {
            return i;
        }
    }
    return 3;
}

// Whether `list` already has a record of the name.
bool Listed(const HostList& list, const char* name) {
    for (ObjectListNode* node = list.Head(); node != nullptr; node = node->Next()) {
        const auto* host = dynamic_cast<const HostInfo*>(node->Element());
        if (host != nullptr && EqualsNoCase(host->GetName(), name)) {
            return true;
        }
    }
    return false;
}

}  // namespace

HostListManager::HostListManager(Observable* owner, const FinderFactory& factory,
                                 Environment environment)
    : HostListManagerBase(owner), factory_(factory), environment_(std::move(environment)) {
    if (!environment_.networkUsable) {
        environment_.networkUsable = [] { return NetworkUsable(); };
    }
    if (!environment_.startWinsock) {
        environment_.startWinsock = [] { return StartWinsock(); };
    }
    if (!environment_.protocolMask) {
        environment_.protocolMask = [] { return ProtocolMask(); };
    }
}

HostListManager::~HostListManager() {
    // Every finder thread ends before anything is unregistered or deleted: a thread may be
    // inside Notify, which may ask another finder.
    for (auto& finder : finders_) {
        if (finder != nullptr) {
            (void)finder->Stop();  // waits without limit; fails only for an event never made
        }
    }
    for (auto& finder : finders_) {
        if (finder != nullptr) {
            for (int32_t code : {kFinderHostFound, kFinderHostChanged, kFinderHostLost}) {
                (void)finder->Unregister(code, this);  // a missing observer is no failure
            }
            finder.reset();
        }
    }
}

int32_t HostListManager::RankTransports(const char* a, const char* b) {
    if (EqualsNoCase(a, b)) {
        return 2;
    }
    // An SPX entry never displaces another, and neither does a transport we do not know.
    int32_t first = Preference(a);
    if (first >= 2) {
        return 1;
    }
    return first < Preference(b) ? 0 : 1;
}

Status HostListManager::StartFinder(Slot slot) {
    {
        std::lock_guard lock(findersMutex_);
        if (finders_[slot] != nullptr) {
            return Status::kOk;
        }
    }
    // Transports of later builds are simply not registered yet.
    if (!factory_.Has(kTransports[slot])) {
        return Status::kOk;
    }
    std::unique_ptr<UpsServerFinder> finder = factory_.Make(kTransports[slot]);
    if (finder == nullptr) {
        return Status::kUnknownCode;
    }
    for (int32_t code : {kFinderHostFound, kFinderHostChanged, kFinderHostLost}) {
        (void)finder->Register(code, this);  // a new finder holds no observer yet
    }
    UpsServerFinder* started = finder.get();
    {
        std::lock_guard lock(findersMutex_);
        finders_[slot] = std::move(finder);
    }
    // A finder that cannot run simply finds nothing.
    (void)started->Start();
    return Status::kOk;
}

Status HostListManager::Start() {
    if (Enabled(kRpcSetting)) {
        if (Status result = StartFinder(kRpc); result != Status::kOk) {
            return result;
        }
    }
    if (environment_.networkUsable() != 1 || environment_.startWinsock() != Status::kOk) {
        return Status::kOk;
    }
    int32_t protocols = environment_.protocolMask();
    if (Enabled(kTcpIpSetting) && (protocols & kProtocolUdp) != 0) {
        if (Status result = StartFinder(kTcp); result != Status::kOk) {
            return result;
        }
    }
    if (Enabled(kIpxSpxSetting) && (protocols & kProtocolIpx) != 0) {
        if (Status result = StartFinder(kIpx); result != Status::kOk) {
            return result;
        }
    }
    return StartFinder(kNamedPipe);
}

UpsServerFinder* HostListManager::Finder(Slot slot) const {
    std::lock_guard lock(findersMutex_);
    return slot >= 0 && slot < kSlotCount ? finders_[slot].get() : nullptr;
}

int32_t HostListManager::MergedCount() const {
    std::lock_guard lock(listMutex_);
    return static_cast<int32_t>(merged_.size());
}

std::vector<std::unique_ptr<HostInfo>>::iterator HostListManager::FindRouted(const char* name) {
    for (auto it = merged_.begin(); it != merged_.end(); ++it) {
        if (!IsNamedPipe(**it) && EqualsNoCase((*it)->GetName(), name)) {
            return it;
        }
    }
    return merged_.end();
}

int32_t HostListManager::Notify(AttributeUpdate* update) {
    if (update == nullptr) {
        return 0;
    }
    int32_t code = update->Code();
    if (code != kFinderHostFound && code != kFinderHostLost && code != kFinderHostChanged) {
        return Observable::Notify(update);
    }
    std::unique_ptr<HostInfo> copy = HostFromUpdate(*update);
    if (copy == nullptr) {
        return 0;
    }
    std::lock_guard order(notifyMutex_);
    std::unique_ptr<AttributeUpdate> out = Merge(code, std::move(copy));
    if (out != nullptr) {
        Observable::Notify(out.get());
    }
    return 0;
}

std::unique_ptr<AttributeUpdate> HostListManager::Merge(int32_t code,
                                                        std::unique_ptr<HostInfo> copy) {
    if (code == kFinderHostChanged) {
        // The entries are refreshed by the next rebuild.
        return MakeHostUpdate(kHostChanged, *copy);
    }

    // The IPX finder is asked outside the list lock: it takes its own list's lock.
    bool ipxKnows = false;
    if (code == kFinderHostLost && !IsNamedPipe(*copy) &&
        EqualsNoCase(copy->GetTransport(), "TCP")) {
        std::lock_guard lock(findersMutex_);
        ipxKnows =
            finders_[kIpx] != nullptr && finders_[kIpx]->FindHost(copy->GetName()) != nullptr;
    }

    std::lock_guard lock(listMutex_);
    if (code == kFinderHostFound) {
        if (IsNamedPipe(*copy)) {
            auto update = MakeHostUpdate(kHostAdded, *copy);
            merged_.push_back(std::move(copy));
            return update;
        }
        auto entry = FindRouted(copy->GetName());
        if (entry == merged_.end()) {
            auto update = MakeHostUpdate(kHostAdded, *copy);
            merged_.push_back(std::move(copy));
            return update;
        }
        if (RankTransports(copy->GetTransport(), (*entry)->GetTransport()) == 0) {
            (*entry)->CopyFrom(*copy);
        }
        return nullptr;
    }

    // Lost.
    if (IsNamedPipe(*copy)) {
        for (auto it = merged_.begin(); it != merged_.end(); ++it) {
            if ((*it)->Matches(*copy)) {
                merged_.erase(it);
                return MakeHostUpdate(kHostRemoved, *copy);
            }
        }
        return nullptr;
    }
    auto entry = FindRouted(copy->GetName());
    if (entry == merged_.end() ||
        RankTransports(copy->GetTransport(), (*entry)->GetTransport()) != 2 || ipxKnows) {
        return nullptr;
    }
    // The entry of this name and transport goes even when a change since made its texts
    // differ from the lost record's.
    merged_.erase(entry);
    return MakeHostUpdate(kHostRemoved, *copy);
}

int32_t HostListManager::Set(int32_t code, const std::string&) {
    if (code == kHostListCode) {
        std::lock_guard lock(listMutex_);
        merged_.clear();
        snapshot_.reset();
    }
    return 0;
}

std::shared_ptr<const HostList> HostListManager::BuildHostList() {
    // Copies of the finders' lists, each taken under that list's own lock.
    std::array<std::shared_ptr<HostList>, kSlotCount> copies;
    {
        std::lock_guard lock(findersMutex_);
        for (int32_t slot = 0; slot < kSlotCount; ++slot) {
            if (finders_[slot] != nullptr) {
                copies[slot] = finders_[slot]->Hosts();
            }
        }
    }

    std::shared_ptr<HostList> built;
    auto take = [&](const HostList& from, bool newNamesOnly) {
        if (built == nullptr) {
            built = MakeOwnedHostList();
        }
        for (ObjectListNode* node = from.Head(); node != nullptr; node = node->Next()) {
            const auto* host = dynamic_cast<const HostInfo*>(node->Element());
            if (host != nullptr && !(newNamesOnly && Listed(*built, host->GetName()))) {
                built->Append(new HostInfo(*host));
            }
        }
    };
    // Local RPC first, then the TCP and SPX hosts of new names, then every named-pipe host.
    for (Slot slot : {kRpc, kTcp, kIpx}) {
        if (copies[slot] != nullptr && copies[slot]->Count() > 0) {
            take(*copies[slot], built != nullptr);
        }
    }
    if (copies[kNamedPipe] != nullptr) {
        take(*copies[kNamedPipe], false);
    }

    std::lock_guard lock(listMutex_);
    merged_.clear();
    if (built != nullptr) {
        for (ObjectListNode* node = built->Head(); node != nullptr; node = node->Next()) {
            merged_.push_back(
                std::make_unique<HostInfo>(*dynamic_cast<HostInfo*>(node->Element())));
        }
    }
    snapshot_ = built;
    return snapshot_;
}

}  // namespace kestrel
