/*
 * Maps transport names to functions that make finders, and holds the process's default set.
 * HostListManager first asks Has, and treats an unknown transport as nothing to start, then Make,
 * where null is a failure. One mutex guards the map, and makers run outside it.
 */
#include "comm/finder_factory.h"

#include "comm/ipx_finder.h"
#include "comm/named_pipe_finder.h"
#include "comm/rpc_finder.h"
#include "comm/tcp_finder.h"
#include "foundation/text.h"

namespace kestrel {

std::string FinderFactory::Key(const std::string& transport) {
    // Each access to the map goes through this form, so "tcp" and "TCP" reach the same maker.
    return Upper(transport);
}

void FinderFactory::Register(const std::string& transport, Maker maker) {
    std::lock_guard lock(mutex_);
    makers_[Key(transport)] = std::move(maker);
}

void FinderFactory::Unregister(const std::string& transport) {
    std::lock_guard lock(mutex_);
    makers_.erase(Key(transport));
}

bool FinderFactory::Has(const std::string& transport) const {
    std::lock_guard lock(mutex_);
    return makers_.count(Key(transport)) != 0;
}

std::unique_ptr<UpsServerFinder> FinderFactory::Make(const std::string& transport) const {
    Maker maker;
    {
        std::lock_guard lock(mutex_);
        auto it = makers_.find(Key(transport));
        if (it == makers_.end()) {
            return nullptr;
        }
        // Copied so that the maker runs after the lock is released: it may then call the factory
        // itself, and a slow one holds up nobody.
        maker = it->second;
    }
    return maker ? maker() : nullptr;
}

FinderFactory& DefaultFinderFactory() {
    // Built once, on first use, and never deleted, so it stays usable while other static objects
    // are destroyed at exit.
    static FinderFactory* factory = [] {
        auto* made = new FinderFactory();
        made->Register(TcpFinder::kTransport, [] {
            auto finder = std::make_unique<TcpFinder>();
            finder->CreateSocket();
            return std::unique_ptr<UpsServerFinder>(std::move(finder));
        });
        made->Register(IpxFinder::kTransport, [] {
            auto finder = std::make_unique<IpxFinder>();
            finder->CreateSocket();
            return std::unique_ptr<UpsServerFinder>(std::move(finder));
        });
        made->Register(RpcFinder::kTransport, [] {
            return std::unique_ptr<UpsServerFinder>(std::make_unique<RpcFinder>());
        });
        made->Register(NamedPipeFinder::kTransport,
                       [] { return std::make_unique<NamedPipeFinder>(); });
        return made;
    }();
    return *factory;
}

}  // namespace kestrel
