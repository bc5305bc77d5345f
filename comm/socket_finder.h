#pragma once

#include <cstdint>
#include <memory>

#include "comm/server_finder.h"
#include "foundation/system_query.h"
#include "foundation/thread.h"

namespace kestrel {

// A finder whose thread broadcasts over a socket of the finder's own. The socket outlives the
// thread: each thread gives it its stop event, and a stop takes the event back.
template <class SocketType>
class SocketFinder : public UpsServerFinder {
  public:
    // Builds the broadcasting socket; always 0.
    [[nodiscard]] virtual int32_t CreateSocket() {
        (void)Stop();  // waits without limit; fails only for an event never made
        socket_ = NewSocket();
        return 0;
    }
    [[nodiscard]] int32_t Stop() override {
        if (socket_ != nullptr) {
            // The thread may be waiting for answers: its stop is set first, so that the wait
            // cut short reads as a stop and not as a quiet network.
            if (Thread* running = RunningThread()) {
                (void)running->StopEvent().Set();  // fails only for an event never made
            }
            socket_->CancelWaits();
        }
        int32_t result = UpsServerFinder::Stop();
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
    [[nodiscard]] int32_t StartOnSocket(std::unique_ptr<Thread> thread) {
        if (int32_t unusable = WinsockUsable(); unusable != 0) {
            return unusable;
        }
        // A running thread must be gone before the socket takes a new cancel event.
        (void)Stop();  // waits without limit; fails only for an event never made
        if (socket_ == nullptr) {
            (void)CreateSocket();  // always 0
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

}  // namespace kestrel
