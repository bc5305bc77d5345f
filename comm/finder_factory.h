#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "comm/server_finder.h"

namespace kestrel {

// Makes the server finder of a transport by its name ("LOCAL", "TCP", "SPX", "NMP"), so that
// the host-list manager is tested with fakes and new transports plug in by registering here.
// Names compare without regard to case.
class FinderFactory {
  public:
    // A finder ready for Start (its socket or interface user built); null when it cannot be
    // made.
    using Maker = std::function<std::unique_ptr<UpsServerFinder>()>;

    FinderFactory() = default;
    FinderFactory(const FinderFactory&) = delete;
    FinderFactory& operator=(const FinderFactory&) = delete;

    // Replaces an earlier maker of the name.
    void Register(const std::string& transport, Maker maker);
    void Unregister(const std::string& transport);
    bool Has(const std::string& transport) const;
    // Null when no maker is registered or the maker gave none.
    std::unique_ptr<UpsServerFinder> Make(const std::string& transport) const;

  private:
    static std::string Key(const std::string& transport);

    mutable std::mutex mutex_;
    std::map<std::string, Maker> makers_;
};

// The process-wide factory with the finders this build has ("LOCAL", "TCP", "SPX", "NMP").
FinderFactory& DefaultFinderFactory();

}  // namespace kestrel
