#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "comm/finder_factory.h"
#include "comm/host_list_manager_base.h"
#include "comm/server_finder.h"
#include "foundation/status.h"

namespace kestrel {

// Starts one server finder per usable transport and keeps one merged list of the servers they
// found: at most one entry per host name over the routed transports (local RPC preferred to
// TCP, TCP to SPX), every named-pipe host listed. Observers hear kHostAdded, kHostRemoved
// and kHostChanged, each update carrying the host's texts (MakeHostUpdate).
class HostListManager : public HostListManagerBase {
  public:
    // The finder slots, in the order they start and stop.
    enum Slot : int32_t { kRpc = 0, kTcp = 1, kIpx = 2, kNamedPipe = 3, kSlotCount = 4 };
    static constexpr const char* kTransports[kSlotCount] = {"LOCAL", "TCP", "SPX", "NMP"};

    // What Start asks of the system; an empty function asks the real one.
    struct Environment {
        std::function<int32_t()> networkUsable;  // NetworkUsable: 1 usable
        std::function<Status()> startWinsock;    // StartWinsock: kOk started
        std::function<int32_t()> protocolMask;   // ProtocolMask
    };

    explicit HostListManager(Observable* owner,
                             const FinderFactory& factory = DefaultFinderFactory(),
                             Environment environment = {});
    ~HostListManager() override;

    // 0 when a is preferred to b, 1 when b is preferred, 2 for the same transport (names
    // without regard to case). "LOCAL" before "TCP" before "SPX"; an unknown a never wins.
    static int32_t RankTransports(const char* a, const char* b);

    // Makes and starts the finders the configuration and the system allow: 0, or kUnknownCode when
    // a finder cannot be made (those made so far stay). A transport without a maker in the factory
    // is skipped.
    Status Start() override;
    // kFinderHostFound to kFinderHostChanged from the finders merge into the list; any other code
    // goes to the observers.
    int32_t Notify(AttributeUpdate* update) override;
    // kHostListCode drops the merged list; other codes are ignored. Always 0.
    [[nodiscard]] int32_t Set(int32_t code, const std::string& value) override;
    // Rebuilds the merged list from copies of the finders' lists and hands out a snapshot of
    // it; null when no finder gave a list.
    std::shared_ptr<const HostList> BuildHostList() override;

    // The finder of a slot, null when it was not made.
    UpsServerFinder* Finder(Slot slot) const;
    // The number of entries in the merged list.
    int32_t MergedCount() const;

  private:
    Status StartFinder(Slot slot);
    // The first merged entry of the name outside the named-pipe entries, or end.
    std::vector<std::unique_ptr<HostInfo>>::iterator FindRouted(const char* name);
    // The update to hand on for one finder update, made under the list lock; null for none.
    std::unique_ptr<AttributeUpdate> Merge(int32_t code, std::unique_ptr<HostInfo> copy);

    const FinderFactory& factory_;
    Environment environment_;

    mutable std::mutex findersMutex_;
    std::array<std::unique_ptr<UpsServerFinder>, kSlotCount> finders_;

    // Serialises merges with the notifications they give, so observers hear them in the order
    // the list changed; the list lock itself is not held while observers run, so an observer
    // may read the list.
    std::mutex notifyMutex_;
    mutable std::mutex listMutex_;
    std::vector<std::unique_ptr<HostInfo>> merged_;
    std::shared_ptr<const HostList> snapshot_;  // the last list handed out
};

}  // namespace kestrel
