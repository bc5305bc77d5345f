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
    int32_t Resolve() override { return status::kNotResolved; }
};

}  // namespace

TcpFinder::TcpFinder() = default;

TcpFinder::~TcpFinder() {
    StopAndClose();
}

std::unique_ptr<FinderSocket> TcpFinder::NewSocket() {
    return std::make_unique<FinderSocket>(SocketEndpoint::kBroadcastSender);
}

int32_t TcpFinder::Start() {
    return StartOnSocket(std::make_unique<TcpFinderThread>(*this));
}

TcpFinderThread::TcpFinderThread(TcpFinder& finder) : finder_(finder) {
    SetName(TcpFinder::kThreadName);
}

void TcpFinderThread::Run() {
    FinderSocket& socket = *finder_.Socket();
    // Given here rather than at construction: starting the thread first stops an earlier
    // one, and that stop takes the earlier thread's event back.
    socket.SetCancelEvent(&StopEvent());
    if (socket.Create() != 0 || socket.SetOptions() != 0 || socket.PrepareAddress() != 0) {
        ReportError("Tcp Finder failed to create socket.", __FILE__, __LINE__, 0);
        SignalExited();
        return;
    }

    std::string name;
    (void)LocalHostName(name);  // kNotResolved leaves the name empty: the query still goes out
    std::string text = DiscoveryQueryText(finder_.Codec(), name);
    if (text.empty()) {
        // A computer name the codec refuses (it holds a separator) leaves nothing to send.
        ReportError("Tcp Finder failed to create socket.", __FILE__, __LINE__, 0);
        SignalExited();
        return;
    }

    while (!StopRequested()) {
        Pass(text);
        Sleep(TcpFinder::kPauseMs);
    }
    SignalExited();
}

void TcpFinderThread::Pass(const std::string& query) {
    FinderSocket& socket = *finder_.Socket();
    // A failed send gets the usual pause too: retrying at once would only spin.
    if (socket.SendTo(static_cast<int32_t>(query.size()), query.c_str()) != 0) {
        return;
    }
    ReadDiscoveryAnswers(
        *this, finder_, TcpFinder::kReplyCapacity, TcpFinder::kQuietWaits,
        [&socket](char* buffer, int32_t capacity, int32_t& received,
                  std::optional<std::string>& from) {
            SenderAddress sender;
            uint16_t port = 0;
            int32_t result = socket.RecvFrom(sender, port, received, buffer, capacity);
            if (result == 0 && sender.Address() != nullptr) {
                from = sender.Address();
            }
            return result;
        },
        [this](const char* text, const char* from) {
            finder_.OnIdentification(text, TcpFinder::kTransport, from);
        });
}

}  // namespace kestrel
