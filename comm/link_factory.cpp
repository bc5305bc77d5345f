/*
 * Maps a transport name to the maker of its link and checks the needed protocols before calling
 * it. Register, Unregister, Has and CreateLink all reduce the name through Key, so they agree on
 * which entry is meant. One mutex guards the map, while the protocol query and the makers run
 * outside it. Default builds the shared factory on first use and fills it through Register.
 */
#include "comm/link_factory.h"

#include "comm/named_pipe_link.h"
#include "comm/rpc_link.h"
#include "comm/spx_link.h"
#include "comm/tcp_link.h"
#include "foundation/status.h"
#include "foundation/system_query.h"
#include "foundation/text.h"

namespace kestrel {

LinkFactory::LinkFactory(ProtocolQuery protocols) : protocols_(std::move(protocols)) {}

std::string LinkFactory::Key(std::string_view transport) {
    // "tcp" and "TCPIP" both become "TCP", and "LOCAL" becomes "LOC". A short name gives the empty
    // key, which Register never stores, so lookups with it find nothing.
    if (transport.size() < 3) {
        return {};
    }
    return Upper(transport.substr(0, 3));
}

void LinkFactory::Register(std::string_view transport, int32_t required, Maker maker) {
    std::string key = Key(transport);
    if (key.empty() || !maker) {
        return;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    makers_[key] = Entry{required, std::move(maker)};
}

void LinkFactory::Unregister(std::string_view transport) {
    std::lock_guard<std::mutex> guard(mutex_);
    makers_.erase(Key(transport));
}

bool LinkFactory::Has(std::string_view transport) const {
    std::string key = Key(transport);
    std::lock_guard<std::mutex> guard(mutex_);
    return makers_.count(key) != 0;
}

Status LinkFactory::CreateLink(const HostInfo* host, Observable* owner,
                               std::shared_ptr<ServerLink>& link) const {
    // Cleared first, so that every failure leaves the caller with a null link and not an earlier
    // one.
    link.reset();
    if (host == nullptr || host->GetTransport() == nullptr) {
        return Status::kUnknownCode;
    }
    Entry entry;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        auto found = makers_.find(Key(host->GetTransport()));
        if (found == makers_.end()) {
            return Status::kUnknownCode;
        }
        // The entry is copied so that the maker can run without the lock: it may call back into
        // this factory, and another thread may replace or remove the entry meanwhile.
        entry = found->second;
    }
    if (entry.required != 0) {
        int32_t installed = protocols_ ? protocols_() : ProtocolMask();
        // Every required bit must be present: with required 6 and installed 2 the result is 2, not
        // 6, and no link is made.
        if ((installed & entry.required) != entry.required) {
            return Status::kUnknownCode;
        }
    }
    std::unique_ptr<ServerLink> made = entry.maker(owner, *host);
    if (!made) {
        return Status::kUnknownCode;
    }
    link = std::move(made);
    return Status::kOk;
}

LinkFactory& LinkFactory::Default() {
    // Initialisation of a local static runs once even when several threads arrive together, so no
    // caller sees a half-filled factory.
    static LinkFactory* factory = [] {
        // Never destroyed: links may still be made while the program exits.
        auto* made = new LinkFactory();
        made->Register("TCP", kProtocolTcp, [](Observable* owner, const HostInfo& host) {
            return std::make_unique<FinalLink<TcpLink>>(
                owner, host.GetName() != nullptr ? host.GetName() : "");
        });
        // The SPX link goes to the node the host was found at.
        made->Register("SPX", kProtocolSpx, [](Observable* owner, const HostInfo& host) {
            return std::make_unique<FinalLink<SpxLink>>(
                owner, host.GetName() != nullptr ? host.GetName() : "",
                host.GetAddress() != nullptr ? host.GetAddress() : "");
        });
        // Needs no protocol bits, so CreateLink makes this link without asking which protocols are
        // installed.
        made->Register(RpcLink::kTransport, 0, [](Observable* owner, const HostInfo& host) {
            return std::make_unique<FinalLink<RpcLink>>(
                owner, host.GetName() != nullptr ? host.GetName() : "");
        });
        made->Register("NMP", 0, [](Observable* owner, const HostInfo& host) {
            return std::make_unique<FinalLink<NamedPipeLink>>(
                owner, host.GetName() != nullptr ? host.GetName() : "");
        });
        return made;
    }();
    return *factory;
}

}  // namespace kestrel
