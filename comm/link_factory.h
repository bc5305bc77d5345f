#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "comm/host_info.h"
#include "comm/server_link.h"
#include "foundation/observable.h"
#include "foundation/status.h"

namespace kestrel {

// Makes server links by transport name. The first three letters of the transport, in any case,
// pick the maker; a maker may need protocols that must be installed first.
class LinkFactory {
  public:
    using Maker =
        std::function<std::unique_ptr<ServerLink>(Observable* owner, const HostInfo& host)>;
    // The installed protocols as bits (kProtocolTcp ...); tests give their own.
    using ProtocolQuery = std::function<int32_t()>;

    // Without a query the system's ProtocolMask decides.
    explicit LinkFactory(ProtocolQuery protocols = {});

    // Replaces any maker of the same three letters. `required` holds the protocol bits that
    // must all be installed, 0 for none. A transport shorter than three letters is ignored.
    void Register(std::string_view transport, int32_t required, Maker maker);
    void Unregister(std::string_view transport);
    bool Has(std::string_view transport) const;

    // 0 and the new link (owner: `owner`), or kUnknownCode without a host or transport, for a
    // transport without a maker, for a protocol that is not installed, or when the maker made
    // nothing.
    Status CreateLink(const HostInfo* host, Observable* owner,
                      std::shared_ptr<ServerLink>& link) const;

    // The process's factory, with every transport this build has registered.
    static LinkFactory& Default();

  private:
    struct Entry {
        int32_t required = 0;
        Maker maker;
    };

    // The first three letters in upper case; empty when there are fewer.
    static std::string Key(std::string_view transport);

    mutable std::mutex mutex_;
    std::map<std::string, Entry> makers_;
    ProtocolQuery protocols_;
};

}  // namespace kestrel
