#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "comm/server_finder.h"
#include "foundation/error_logger.h"
#include "foundation/status.h"
#include "foundation/system_query.h"
#include "foundation/thread.h"

namespace kestrel {

// A finder whose thread broadcasts over a socket of the finder's own. The socket outlives the
// thread: each thread gives it its stop event, and a stop takes the event back.
template <class SocketType>
class SocketFinder : public UpsServerFinder {
  public:
    // Builds the broadcasting socket.
    virtual void CreateSocket() {
        (void)Stop();  // waits without limit; fails only for an event never made
        socket_ = NewSocket();
    }
    Status Stop() override {
        if (socket_ != nullptr) {
            // The thread may be waiting for answers: its stop is set first, so that the wait
            // cut short reads as a stop and not as a quiet network.
            if (Thread* running = RunningThread()) {
                (void)running->StopEvent().Set();  // fails only for an event never made
            }
            socket_->CancelWaits();
        }
        Status result = UpsServerFinder::Stop();
        if (socket_ != nullptr) {
            socket_->SetCancelEvent(nullptr);  // the stopped thread's event dies with it
            socket_->ClearCancel();            // a thread started later waits again
        }
        return result;
    }

    SocketType* Socket() const { return socket_.get(); }

  protected:
    // The socket CreateSocket builds.
    virtual std::unique_ptr<SocketType> NewSocket() = 0;

    // kSocketsUnusable when sockets cannot be used; else starts `thread` (0, or
    // kThreadNotStarted). A socket is built first when CreateSocket was not called.
    Status StartOnSocket(std::unique_ptr<Thread> thread) {
        if (Status unusable = WinsockUsable(); unusable != Status::kOk) {
            return unusable;
        }
        // A running thread must be gone before the socket takes a new cancel event.
        (void)Stop();  // waits without limit; fails only for an event never made
        if (socket_ == nullptr) {
            CreateSocket();
        }
        return StartThread(std::move(thread));
    }
    // Stops the thread, which uses the socket, then closes the socket. The concrete finder's
    // destructor calls it.
    void StopAndClose() {
        (void)Stop();  // waits without limit; fails only for an event never made
        if (socket_ != nullptr) {
            (void)socket_->Close();  // nothing to do about a close that fails in a destructor
        }
    }

  private:
    std::unique_ptr<SocketType> socket_;
};

// The thread of a socket finder: one discovery pass after another (the query, the answers, the
// ageing, then the finder's pause) until it is asked to stop. A concrete thread opens the
// finder's socket and reads one answer from it; `failure` is logged when the socket cannot be
// opened or there is no query to send.
template <class FinderType>
class SocketFinderThread : public Thread {
  public:
    SocketFinderThread(FinderType& finder, const char* failure)
        : finder_(finder), failure_(failure) {
        SetName(FinderType::kThreadName);
    }

    void Run() override {
        auto& socket = *finder_.Socket();
        // Given here rather than at construction: starting the thread first stops an earlier
        // one, and that stop takes the earlier thread's event back.
        socket.SetCancelEvent(&StopEvent());
        if (OpenSocket() != Status::kOk) {
            ReportError(failure_, __FILE__, __LINE__, 0);
            SignalExited();
            return;
        }
        std::string name;
        (void)LocalHostName(name);  // kNotResolved leaves the name empty: the query still goes out
        std::string text = DiscoveryQueryText(finder_.Codec(), name);
        if (text.empty()) {
            // A computer name the codec refuses (it holds a separator) leaves nothing to send.
            ReportError(failure_, __FILE__, __LINE__, 0);
            SignalExited();
            return;
        }
        while (!StopRequested()) {
            Pass(text);
            Sleep(FinderType::kPauseMs);
        }
        SignalExited();
    }

  protected:
    // Makes the finder's socket ready to broadcast: 0, or the failure.
    virtual Status OpenSocket() = 0;
    // One answer from the finder's socket, as ReadDiscoveryAnswers asks for it.
    virtual Status Receive(char* buffer, int32_t capacity, int32_t& received,
                           std::optional<std::string>& from) = 0;

    FinderType& finder_;

  private:
    void Pass(const std::string& query) {
        // A failed send gets the usual pause too: retrying at once would only spin.
        if (finder_.Socket()->SendTo(static_cast<int32_t>(query.size()), query.c_str()) !=
            Status::kOk) {
            return;
        }
        ReadDiscoveryAnswers(
            *this, finder_, FinderType::kReplyCapacity, FinderType::kQuietWaits,
            [this](char* buffer, int32_t capacity, int32_t& received,
                   std::optional<std::string>& from, int32_t& waits) {
                waits = 1;  // a socket's readable-wait is its own
                return Receive(buffer, capacity, received, from);
            },
            [this](const char* text, const char* from) {
                finder_.OnIdentification(text, FinderType::kTransport, from);
            });
    }

    const char* failure_;
};

}  // namespace kestrel
