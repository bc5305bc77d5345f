#pragma once

// Starting the simulated UPS server from a test, in-process or as a child process, in the
// test's own Root on free 127.0.0.x ports; and raw loopback clients for hand-written texts.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestrel::sim {
class UpsSim;
class TcpFront;
class ControlChannel;
class RpcFront;
class PipeFront;
class MailslotFront;
}  // namespace kestrel::sim

namespace kestrel::testing {

struct UpsSimConfig {
    bool child = false;        // a separate upssim process
    std::string name = "sim";  // its state directory: TestRoot()/upssim/<name>
    std::string address = "127.0.0.1";
    std::string hostName = "localhost";  // 2011 of the identification reply
    std::string computerName = "SIMSERVER1";
    bool udp = true;
    int32_t udpPort = 0;  // 0: a free port; servers sharing one see the same broadcasts
    // 0: free ports; fixed ones let a restarted server be found where a client looks for it.
    uint16_t commandPort = 0;
    uint16_t alertPort = 0;
    // The SPX listeners and the IPX responder over the client's emulation; 0: free ports.
    bool spx = false;
    uint16_t spxCommandPort = 0;
    uint16_t spxAlertPort = 0;
    uint16_t ipxPort = 0;
    bool steady = true;    // readings keep their loaded values
    bool pipes = false;    // the named pipes and the mailslot of `computerName`
    std::string dataFile;  // empty: the built-in data
    bool rpc = false;      // serve the local RPC endpoint of the test's Root
};

class UpsSimServer {
  public:
    explicit UpsSimServer(UpsSimConfig config = {});
    ~UpsSimServer();
    UpsSimServer(const UpsSimServer&) = delete;
    UpsSimServer& operator=(const UpsSimServer&) = delete;

    // Starts the server and waits until it listens. Empty on success, else the reason.
    std::string Start();
    // Stops it; a child is asked to stop, then killed after 5 seconds. True when it ended by
    // itself.
    bool Stop();
    // Kills a child without a word to anybody: its connections die with the process.
    void Kill();

    uint16_t command_port() const { return commandPort_; }
    uint16_t alert_port() const { return alertPort_; }
    uint16_t udp_port() const { return udpPort_; }
    uint16_t spx_command_port() const { return spxCommandPort_; }
    uint16_t spx_alert_port() const { return spxAlertPort_; }
    uint16_t ipx_port() const { return ipxPort_; }
    const std::string& state_dir() const { return stateDir_; }
    pid_t pid() const { return pid_; }
    // The core of an in-process server; null for a child.
    sim::UpsSim* core() const { return sim_.get(); }
    // The local RPC front of an in-process server; null for a child or without rpc.
    sim::RpcFront* rpc_front() const { return rpc_.get(); }

    // One control command through the control socket ("ok ...", "error ...").
    std::string Control(const std::string& line) const;
    // The requests the server received, in order, from its request log.
    std::vector<std::string> Requests() const;

  private:
    UpsSimConfig config_;
    std::string stateDir_;
    uint16_t commandPort_ = 0, alertPort_ = 0, udpPort_ = 0;
    uint16_t spxCommandPort_ = 0, spxAlertPort_ = 0, ipxPort_ = 0;
    pid_t pid_ = -1;
    std::unique_ptr<sim::UpsSim> sim_;
    std::unique_ptr<sim::TcpFront> front_;
    std::unique_ptr<sim::TcpFront> spxFront_;
    std::unique_ptr<sim::ControlChannel> control_;
    std::unique_ptr<sim::RpcFront> rpc_;
    std::unique_ptr<sim::PipeFront> pipeFront_;
    std::unique_ptr<sim::MailslotFront> mailslotFront_;
};

// The upssim program built with the tests.
std::string UpsSimProgram();

// A plain TCP connection to a loopback port.
class WireConnection {
  public:
    WireConnection() = default;
    ~WireConnection();
    WireConnection(const WireConnection&) = delete;
    WireConnection& operator=(const WireConnection&) = delete;

    bool Connect(uint16_t port, const std::string& address = "127.0.0.1");
    void Close();
    bool Send(const std::string& text);
    // Reads until the bytes read hold one whole message by its length prefix, or `timeout_ms`
    // passed; returns what was read (possibly more than one message, or a part).
    std::string ReadMessage(int timeout_ms = 5000);
    // One recv call's bytes, waiting at most `timeout_ms`; empty on time-out or close.
    std::string ReadOnce(int timeout_ms);
    std::string Exchange(const std::string& text, int timeout_ms = 5000);
    // True when the peer closes the connection within `timeout_ms`.
    bool WaitForClose(int timeout_ms);
    int fd() const { return fd_; }

  private:
    int fd_ = -1;
};

// KESTREL.INI of a console that reaches `sim` over TCP alone: [Ups] with `upsKeys` (lines such as
// "SignallingType=Smart\n") and a 60 s response time-out, [Communication], then `sections` and
// the [NetWork] section naming the server's ports.
std::string TcpOnlyKestrelIni(const UpsSimServer& sim, const std::string& upsKeys = "",
                              const std::string& sections = "");

struct Datagram {
    std::string text;
    std::string from;  // dotted address of the sender
    uint16_t port = 0;
};

// Sends `text` from an unbound UDP socket (broadcast allowed) and collects the replies that
// arrive within `timeout_ms`, returning early once `expected` came (0: wait the whole time).
std::vector<Datagram> UdpQuery(const std::string& target, uint16_t port, const std::string& text,
                               std::size_t expected = 0, int timeout_ms = 5000);

}  // namespace kestrel::testing
