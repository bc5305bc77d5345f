/*
 * Supplies the socket-specific steps of a broadcast search for UPS servers: Start hands the base a
 * thread, which opens the finder's own socket once and then takes answers through Receive, pass
 * after pass.
 */
#include "comm/tcp_finder.h"

#include <cstring>
#include <string>

#include "comm/message.h"
#include "foundation/error_logger.h"
#include "foundation/status.h"
#include "foundation/system_query.h"

namespace kestrel {
namespace {

// Where an answer came from; the finder never resolves it.
class SenderAddress : public NetAddress {
  public:
    Status Resolve() override { return Status::kNotResolved; }
};

}  // namespace

TcpFinder::TcpFinder() = default;

TcpFinder::~TcpFinder() {
    // Done here, while the finder is still whole, because the running thread calls back into it
    // and uses its socket.
    StopAndClose();
}

std::unique_ptr<FinderSocket> TcpFinder::NewSocket() {
    return std::make_unique<FinderSocket>(SocketEndpoint::kBroadcastSender);
}

Status TcpFinder::Start() {
    return StartOnSocket(std::make_unique<TcpFinderThread>(*this));
}

TcpFinderThread::TcpFinderThread(TcpFinder& finder)
    : SocketFinderThread(finder, "Tcp Finder failed to create socket.") {}

Status TcpFinderThread::OpenSocket() {
    FinderSocket& socket = *finder_.Socket();
    // Create closes a handle left by an earlier thread, so a restart gets a new one; the first
    // failing step skips the rest.
    if (socket.Create() != Status::kOk || socket.SetOptions() != Status::kOk ||
        socket.PrepareAddress() != Status::kOk) {
        return Status::kSocketNotCreated;
    }
    return Status::kOk;
}

Status TcpFinderThread::Receive(char* buffer, int32_t capacity, int32_t& received,
                                std::optional<std::string>& from) {
    SenderAddress sender;
    uint16_t port = 0;
    Status result = finder_.Socket()->RecvFrom(sender, port, received, buffer, capacity);
    if (result == Status::kOk && sender.Address() != nullptr) {
        // Copies the text, since `sender` ends with this call; without an address `from` stays as
        // passed in.
        from = sender.Address();
    }
    return result;
}

}  // namespace kestrel
