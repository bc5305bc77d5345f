#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "comm/attribute_codes.h"
#include "comm/host_info.h"
#include "foundation/observable.h"
#include "foundation/status.h"

namespace kestrel {

// What the connection manager needs of the host-list manager; tests give a fake.
class HostListManagerBase : public Observable {
  public:
    explicit HostListManagerBase(Observable* owner) : owner_(owner) {}

    Observable* Owner() const { return owner_; }
    void ClearOwner() { owner_ = nullptr; }

    // Starts the finders: 0, or kUnknownCode.
    virtual Status Start() = 0;
    // Rebuilds the merged list and hands out a snapshot that no finder thread changes; null
    // when there is none. The manager drops its own reference on the next build or on Set of
    // kHostListCode; a reader that still holds the snapshot keeps it alive.
    virtual std::shared_ptr<const HostList> BuildHostList() = 0;

  private:
    Observable* owner_;
};

}  // namespace kestrel
