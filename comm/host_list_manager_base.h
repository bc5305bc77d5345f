#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "comm/host_info.h"
#include "foundation/observable.h"

namespace kestrel {

// Host-list codes answered inside the client.
inline constexpr int32_t kHostListCode = 7009;
inline constexpr int32_t kHostAdded = 7025;
inline constexpr int32_t kHostRemoved = 7026;
inline constexpr int32_t kHostChanged = 7027;
inline constexpr int32_t kSelectedServer = 7037;
inline constexpr int32_t kFinderHostFound = 7045;
inline constexpr int32_t kFinderHostLost = 7046;
inline constexpr int32_t kFinderHostChanged = 7047;

// What the connection manager needs of the host-list manager; tests give a fake.
class HostListManagerBase : public Observable {
  public:
    explicit HostListManagerBase(Observable* owner) : owner_(owner) {}

    Observable* Owner() const { return owner_; }
    void ClearOwner() { owner_ = nullptr; }

    // Starts the finders: 0, or 32.
    virtual int32_t Start() = 0;
    // Rebuilds the merged list and hands out a snapshot that no finder thread changes; null
    // when there is none. The manager drops its own reference on the next build or on Set of
    // 7009; a reader that still holds the snapshot keeps it alive.
    virtual std::shared_ptr<const HostList> BuildHostList() = 0;

  private:
    Observable* owner_;
};

}  // namespace kestrel
