#pragma once

// The TCP and UDP front end of the simulated server: a command listener (one request, one
// reply, each reply in one send), an alert listener (pushed messages, each sent when it is
// queued, or paced by "duration alerts") and the UDP discovery responder, which answers each query
// unicast to its source. One thread moves all bytes, waiting in one epoll set (a request changes
// nothing in it); delayed replies wait in a queue so that a slow reply on one connection never
// holds up another.

#include <netinet/in.h>

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/upssim/alert_feed.h"
#include "sim/upssim/ups_sim.h"

namespace kestrel::sim {

struct FrontOptions {
    std::string address = "127.0.0.1";  // where the TCP listeners bind and replies come from
    int32_t commandPort = 6667;         // 0: any free port; -1: no listener
    int32_t alertPort = 6668;
    int32_t udpPort = 6666;
    // Where broadcast queries arrive (comma list); empty: the platform's BroadcastTargets.
    std::string broadcastTargets;
    // SPX and IPX as the client's emulation carries them: every send on a connection is one
    // [u32 length, network order][bytes] packet, received packets are joined into requests
    // (the zero bytes that pad a first packet dropped); IPX datagrams are UDP ones.
    bool spx = false;
};

class TcpFront {
  public:
    TcpFront(UpsSim& sim, FrontOptions options);
    ~TcpFront();
    TcpFront(const TcpFront&) = delete;
    TcpFront& operator=(const TcpFront&) = delete;

    // Binds every socket and starts the thread. 0, or 127 when a bind fails (`error` says why).
    int32_t Start(std::string* error = nullptr);
    void Stop();

    uint16_t command_port() const { return commandPort_; }
    uint16_t alert_port() const { return alertPort_; }
    uint16_t udp_port() const { return udpPort_; }

  private:
    struct Connection {
        int fd = -1;
        bool alert = false;
        std::string input;
        std::string packets;  // SPX: received bytes that do not make a whole packet yet
        int64_t inputSince = 0;
        std::deque<std::string> alerts;
        int64_t lastAlert = -1000000;  // pacing follows the interval in force now
    };
    struct Pending {
        int connection = -1;  // -1: a datagram to `to`
        sockaddr_in to{};
        std::string bytes;
        int64_t due = 0;
        bool close = false;
    };

    // What a descriptor in the epoll set is; its event carries the kind and the descriptor
    // (the connection id for a connection). A closed descriptor leaves the set by itself.
    enum class Watched : uint32_t {
        kWake,
        kCommandListener,
        kAlertListener,
        kDatagram,
        kConnection
    };
    void Watch(int fd, Watched kind, int number);
    bool OpenListeners(std::string* error);
    void Loop();
    void Accept(int listener, bool alert);
    void ReadCommand(int id, Connection& connection, int64_t now);
    void TakeRequests(int id, Connection& connection, int64_t now, bool force);
    void Schedule(int id, const sockaddr_in* to, const Delivery& delivery, int64_t now);
    void ReadDatagram(int fd, int64_t now);
    bool HasPending(int id) const;
    void RunPending(int64_t now);
    void SendAlerts(int64_t now, const FrontFaults& faults);
    // The next alert (all of them when merged): false when the peer is gone.
    bool SendAlert(int id, Connection& connection, int64_t now, const FrontFaults& faults);
    void Drop(int id);
    // One send, or one packet for SPX; false when the peer is gone or the send fails.
    bool Deliver(int fd, const std::string& text) const;
    // SPX: the requests' bytes of the whole packets received; false for a bad length word.
    static bool Unpack(Connection& connection);

    UpsSim& sim_;
    const FrontOptions options_;
    AlertFeed feed_;
    int commandListener_ = -1;
    int alertListener_ = -1;
    // While refusing: the listeners' ports, bound and not listening, so that no other socket
    // takes them before the listeners come back.
    int commandHold_ = -1, alertHold_ = -1;
    std::vector<int> udp_;  // udp_[0] receives unicast and sends every reply
    uint16_t commandPort_ = 0, alertPort_ = 0, udpPort_ = 0;
    int epoll_ = -1;
    bool refusing_ = false;
    uint32_t closeAlertsSeen_ = 0;
    std::map<int, Connection> connections_;
    int nextConnection_ = 1;
    std::vector<Pending> pending_;
    std::thread thread_;
};

}  // namespace kestrel::sim
