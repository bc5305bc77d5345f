#include "comm/rpc_finder.h"

#include "comm/attribute_codes.h"
#include "comm/message.h"
#include "foundation/system_query.h"
#include "platform/rpc/kestrel_rpc.h"

namespace kestrel {

RpcFinder::RpcFinder(std::shared_ptr<RpcBinding> binding) : binding_(std::move(binding)) {}

RpcFinder::~RpcFinder() {
    // The thread calls Query: it goes first.
    (void)Stop();  // waits without limit; fails only for an event never made
}

Status RpcFinder::Start() {
    return StartThread(std::make_unique<RpcFinderThread>(*this));
}

std::optional<std::string> RpcFinder::Query(const std::string& request) {
    if (binding_ == nullptr || !binding_->HasHandle()) {
        return std::nullopt;
    }
    try {
        return platform::kestrel_rpc::RpcQueryServer(*binding_->Handle(), request.c_str());
    } catch (...) {
        // No server here, or one we do not trust: nothing found.
        return std::nullopt;
    }
}

RpcFinderThread::RpcFinderThread(RpcFinder& finder) : finder_(finder) {
    SetName(RpcFinder::kThreadName);
}

void RpcFinderThread::Run() {
    std::string name;
    (void)LocalHostName(name);  // kNotResolved leaves the name empty: the query still goes out
    std::string text = DiscoveryQueryText(finder_.Codec(), name);
    while (!StopRequested()) {
        if (!text.empty()) {
            std::optional<std::string> answer = finder_.Query(text);
            if (answer && !StopRequested()) {
                finder_.OnIdentification(answer->c_str(), RpcFinder::kTransport,
                                         RpcFinder::kTransport);
            }
        }
        if (!StopRequested()) {
            finder_.AgeHosts();
        }
        Sleep(finder_.PauseMs());
    }
    SignalExited();
}

}  // namespace kestrel
