#pragma once

// The LAN Manager front ends of the simulated server, for the computer it plays:
// - the pipes "\PIPE\SERVRCON" (one request message, one reply message, on an instance per
//   client connection; the clients' alert registration arrives here too) and "\PIPE\ALERTS"
//   (every pushed message to every instance), refusing new instances while "fault busy" is on;
// - the mailslot "\MAILSLOT\BINDERY", whose queries are answered into the mailslot they name.
// Each runs one thread.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/lan/mailslot.h"
#include "platform/lan/named_pipe.h"
#include "sim/upssim/alert_feed.h"
#include "sim/upssim/ups_sim.h"

namespace kestrel::sim {

class PipeFront {
  public:
    // `computer`: the computer whose pipes are served.
    PipeFront(UpsSim& sim, std::string computer);
    ~PipeFront();
    PipeFront(const PipeFront&) = delete;
    PipeFront& operator=(const PipeFront&) = delete;

    // 0, or 7 when a pipe cannot be served (`error` says why).
    int32_t Start(std::string* error = nullptr);
    void Stop();

  private:
    struct Instance {
        platform::UniqueFd fd;
        bool alert = false;
    };
    struct Pending {
        int instance = 0;
        std::string bytes;
        int64_t due = 0;
        bool close = false;
    };

    void Loop();
    // Adds `fd` to the loop's set, its events tagged `what`: -1 the wake pipe, -2 and -3 the
    // command and alert listeners, else an instance's id.
    void Watch(int fd, int what);
    // Takes the listeners into the set, or out of it while new instances are refused.
    void Listen(bool on);
    void Serve(int id, Instance& instance, int64_t now);
    void RunPending(int64_t now);
    void Drop(int id);

    UpsSim& sim_;
    const std::string computer_;
    AlertFeed feed_;
    platform::PipeListener command_;
    platform::PipeListener alerts_;
    std::map<int, Instance> instances_;
    int nextInstance_ = 1;
    std::vector<Pending> pending_;
    uint32_t closeAlertsSeen_ = 0;
    // The loop's own: where requests are read, and the set it waits on, kept from pass to pass
    // (an instance is in it from its accept to its drop).
    std::unique_ptr<char[]> receive_;
    int epoll_ = -1;
    bool listening_ = false;
    std::thread thread_;
};

class MailslotFront {
  public:
    MailslotFront(UpsSim& sim, std::string computer);
    ~MailslotFront();
    MailslotFront(const MailslotFront&) = delete;
    MailslotFront& operator=(const MailslotFront&) = delete;

    // 0, or 7 when the mailslot cannot be made.
    int32_t Start(std::string* error = nullptr);
    void Stop();

  private:
    void Loop();

    UpsSim& sim_;
    const std::string computer_;
    std::unique_ptr<platform::Mailslot> slot_;
    std::mutex mutex_;
    bool stopping_ = false;  // guarded by mutex_
    std::thread thread_;
};

}  // namespace kestrel::sim
