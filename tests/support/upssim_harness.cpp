/*
 * Runs the UPS simulator for a test, either as objects inside the test process or as a spawned
 * child, and supplies raw TCP and UDP clients to talk to it. A server's state directory ties its
 * parts together: a child reports its ports there, and the control channel and the request log are
 * looked up there in both modes. Start fills in the port numbers, so they are zero before it.
 * Clients that read repeatedly turn their time-out into one deadline, so a reply arriving in
 * pieces does not restart the wait.
 */
#include "tests/support/upssim_harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "sim/upssim/control_channel.h"
#include "sim/upssim/pipe_front.h"
#include "sim/upssim/rpc_front.h"
#include "sim/upssim/tcp_front.h"
#include "sim/upssim/ups_sim.h"
#include "sim/upssim/wire_message.h"
#include "tests/support/installation.h"
#include "tests/support/test_root.h"

extern char** environ;

namespace kestrel::testing {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until the deadline, for poll. A deadline 30 ms in the past gives 0, not -30,
// because poll takes a negative time-out as "wait forever".
int Remaining(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<int64_t>(0, left.count()));
}

// Also true when the peer hung up or the socket has an error, since poll reports those unasked;
// the recv that follows then tells which it was.
bool WaitReadable(int fd, int timeout_ms) {
    pollfd entry{fd, POLLIN, 0};
    return poll(&entry, 1, timeout_ms) > 0;
}

}  // namespace

// The path is fixed at build time. Start passes it to posix_spawn, which does not search PATH.
std::string UpsSimProgram() {
    return KESTREL_UPSSIM_PROGRAM;
}

// The directory is built from config_.name, not from the parameter, which has been moved from by
// then; this relies on config_ being declared before stateDir_. Two servers of one test need
// different names, or they share ports file, log and control path.
UpsSimServer::UpsSimServer(UpsSimConfig config)
    : config_(std::move(config)), stateDir_(TestRoot() + "/upssim/" + config_.name) {}

UpsSimServer::~UpsSimServer() {
    Stop();
}

// Both modes clear the traces of an earlier run first. In-process, each front is started in turn
// and the first error text is returned, leaving what was already built for Stop to take down. A
// child is spawned and then watched through its ports file.
std::string UpsSimServer::Start() {
    std::error_code ignored;
    fs::create_directories(stateDir_, ignored);
    // A ports file left from the run before would satisfy the wait below at once, with port
    // numbers that are no longer served.
    fs::remove(stateDir_ + "/ports", ignored);
    fs::remove(stateDir_ + "/requests.log", ignored);  // a fresh log per start
    commandPort_ = alertPort_ = udpPort_ = 0;          // a restart reports its ports anew
    spxCommandPort_ = spxAlertPort_ = ipxPort_ = 0;
    std::string error;
    if (!config_.child) {
        sim::SimOptions options;
        options.hostName = config_.hostName;
        options.computerName = config_.computerName;
        options.dataFile = config_.dataFile;
        options.stateDir = stateDir_;
        options.movingReadings = !config_.steady;
        sim_ = std::make_unique<sim::UpsSim>(options);
        if (sim_->Start(&error) != 0) {
            return error;
        }
        sim::FrontOptions front;
        front.address = config_.address;
        front.commandPort = config_.commandPort;
        front.alertPort = config_.alertPort;
        // Here -1 turns UDP off, because 0 already means a free port; the child's --udp-port
        // argument follows the same rule.
        front.udpPort = config_.udp ? config_.udpPort : -1;
        front_ = std::make_unique<sim::TcpFront>(*sim_, front);
        if (front_->Start(&error) != 0) {
            return error;
        }
        if (config_.spx) {
            // Copied from the TCP options to keep the address; the flag and all three ports are
            // then replaced, with the IPX port travelling in udpPort.
            sim::FrontOptions spx = front;
            spx.spx = true;
            spx.commandPort = config_.spxCommandPort;
            spx.alertPort = config_.spxAlertPort;
            spx.udpPort = config_.ipxPort;
            spxFront_ = std::make_unique<sim::TcpFront>(*sim_, spx);
            if (spxFront_->Start(&error) != 0) {
                return error;
            }
            spxCommandPort_ = spxFront_->command_port();
            spxAlertPort_ = spxFront_->alert_port();
            ipxPort_ = spxFront_->udp_port();
        }
        if (config_.rpc) {
            rpc_ = std::make_unique<sim::RpcFront>(*sim_);
            if (rpc_->Start(&error) != 0) {
                return error;
            }
        }
        if (config_.pipes) {
            pipeFront_ = std::make_unique<sim::PipeFront>(*sim_, config_.computerName);
            mailslotFront_ = std::make_unique<sim::MailslotFront>(*sim_, config_.computerName);
            if (pipeFront_->Start(&error) != 0 || mailslotFront_->Start(&error) != 0) {
                return error;
            }
        }
        control_ = std::make_unique<sim::ControlChannel>(*sim_, stateDir_ + "/control");
        if (control_->Start(&error) != 0) {
            return error;
        }
        // Asked of the running front rather than taken from the configuration, where 0 only
        // requests a free port.
        commandPort_ = front_->command_port();
        alertPort_ = front_->alert_port();
        udpPort_ = front_->udp_port();
        return {};
    }

    std::vector<std::string> args = {UpsSimProgram(),
                                     "--command-port",
                                     std::to_string(config_.commandPort),
                                     "--alert-port",
                                     std::to_string(config_.alertPort),
                                     "--udp-port",
                                     config_.udp ? std::to_string(config_.udpPort) : "-1",
                                     "--address",
                                     config_.address,
                                     "--host-name",
                                     config_.hostName,
                                     "--computer-name",
                                     config_.computerName,
                                     "--state-dir",
                                     stateDir_,
                                     "--no-stdin",
                                     "--rpc-endpoint",
                                     config_.rpc ? "kestrel" : "off"};
    if (config_.steady) {
        args.push_back("--steady");
    }
    if (config_.spx) {
        args.insert(args.end(), {"--spx-port", std::to_string(config_.spxCommandPort),
                                 "--spx-alert-port", std::to_string(config_.spxAlertPort),
                                 "--ipx-port", std::to_string(config_.ipxPort)});
    }
    if (config_.pipes) {
        args.push_back("--pipes");
    }
    if (!config_.dataFile.empty()) {
        args.push_back("--data");
        args.push_back(config_.dataFile);
    }
    // argv holds pointers into the strings of args, so args must be complete before this loop;
    // adding to it later could move the strings and leave the pointers dangling.
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // posix_spawn returns the error number itself, 0 for success. After a failure the content of
    // pid_ is unspecified, so it goes back to -1, which keeps Stop and Kill from signalling some
    // other process.
    int failed = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        pid_ = -1;
        return "cannot start " + args[0];
    }
    // Polls every 20 ms, reading the ports file from its beginning each time, as the child may not
    // have written it yet.
    auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
        std::ifstream in(stateDir_ + "/ports");
        std::string line;
        while (std::getline(in, line)) {
            // A line "command=4001" splits at index 7 into the key "command" and port 4001. Lines
            // without "=" and unknown keys are passed over.
            std::size_t equals = line.find('=');
            if (equals == std::string::npos) {
                continue;
            }
            auto port = static_cast<uint16_t>(std::atoi(line.c_str() + equals + 1));
            std::string key = line.substr(0, equals);
            if (key == "command") {
                commandPort_ = port;
            } else if (key == "alert") {
                alertPort_ = port;
            } else if (key == "udp") {
                udpPort_ = port;
            } else if (key == "spx") {
                spxCommandPort_ = port;
            } else if (key == "spxalert") {
                spxAlertPort_ = port;
            } else if (key == "ipx") {
                ipxPort_ = port;
            }
        }
        // The command port is the sign of readiness; it was set to 0 above, so a nonzero value
        // comes from this run.
        if (commandPort_ != 0) {
            return {};
        }
        // Without this check a child that died early would cost the full 20 seconds. A waitpid
        // that returns the pid has also reaped the child, so the pid must be forgotten.
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return "upssim ended before it listened";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The child may still be running here; pid_ is kept so that Stop or the destructor ends it.
    return "upssim did not start listening within 20 seconds";
}

// An in-process server has no pid, skips the wait and gives true. Calling it again is harmless:
// pid_ is -1 and the pointers are empty.
bool UpsSimServer::Stop() {
    bool clean = true;
    if (pid_ > 0) {
        Control("stop");
        auto deadline = Clock::now() + std::chrono::seconds(5);
        int status = 0;
        // waitpid gives 0 as long as the child runs. Past the deadline SIGKILL cannot be ignored,
        // so the blocking waitpid after it returns.
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                clean = false;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Ending in time is not enough: a child that died of a signal or exited with a nonzero
        // status also gives false.
        clean = clean && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        pid_ = -1;
    }
    // The fronts and the control channel were built on *sim_, so the core is destroyed last.
    control_.reset();
    spxFront_.reset();
    rpc_.reset();
    mailslotFront_.reset();
    pipeFront_.reset();
    front_.reset();
    sim_.reset();
    return clean;
}

// Waits after the signal, so the process is gone and reaped on return. Does nothing for an
// in-process server.
void UpsSimServer::Kill() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }
}

std::string UpsSimServer::Control(const std::string& line) const {
    return sim::SendControl(stateDir_ + "/control", line);
}

std::vector<std::string> UpsSimServer::Requests() const {
    // The server writes its log out when asked (a stopped or killed one has written what it
    // will).
    Control("requests");
    std::vector<std::string> requests;
    std::ifstream in(stateDir_ + "/requests.log");
    std::string line;
    while (std::getline(in, line)) {
        // Drops everything up to the first blank: "7 abc" gives "abc". A line without a blank
        // still adds an empty entry, so the result has one entry per log line.
        std::size_t blank = line.find(' ');
        requests.push_back(
            sim::UnescapeText(blank == std::string::npos ? std::string() : line.substr(blank + 1)));
    }
    return requests;
}

WireConnection::~WireConnection() {
    Close();
}

// Closes any earlier connection first, so one object can connect repeatedly. On failure fd_ is -1
// again and the other methods fail at once.
bool WireConnection::Connect(uint16_t port, const std::string& address) {
    Close();
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &where.sin_addr);
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
        Close();
        return false;
    }
    return true;
}

void WireConnection::Close() {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
}

// A partial send counts as failure. MSG_NOSIGNAL makes a connection closed by the peer an ordinary
// false; otherwise SIGPIPE would end the test program.
bool WireConnection::Send(const std::string& text) {
    return fd_ >= 0 &&
           send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

std::string WireConnection::ReadOnce(int timeout_ms) {
    if (fd_ < 0 || !WaitReadable(fd_, timeout_ms)) {
        return {};
    }
    std::string buffer(131072, '\0');
    ssize_t got = recv(fd_, buffer.data(), buffer.size(), 0);
    // A close (0) and an error (-1) both leave an empty string, the same answer as a time-out;
    // WaitForClose can tell a close from silence.
    buffer.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return buffer;
}

// With a message length of 10 and 6 bytes read it reads on; if 14 have then arrived, all 14 are
// returned. The length is looked up anew after each read, since the prefix itself may come in
// pieces.
std::string WireConnection::ReadMessage(int timeout_ms) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    std::string text;
    for (;;) {
        int64_t length = sim::PeekLength(text);
        if (length > 0 && text.size() >= static_cast<std::size_t>(length)) {
            return text;
        }
        std::string more = ReadOnce(Remaining(deadline));
        if (more.empty()) {
            return text;
        }
        text += more;
    }
}

std::string WireConnection::Exchange(const std::string& text, int timeout_ms) {
    return Send(text) ? ReadMessage(timeout_ms) : std::string();
}

// Data still arriving is read and dropped, because the end of the stream shows only after it. A
// reset counts as a close; an object without a connection gives false.
bool WireConnection::WaitForClose(int timeout_ms) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (fd_ >= 0 && WaitReadable(fd_, Remaining(deadline))) {
        char buffer[4096];
        ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
        if (got <= 0) {
            return true;
        }
    }
    return false;
}

std::vector<Datagram> UdpQuery(const std::string& target, uint16_t port, const std::string& text,
                               std::size_t expected, int timeout_ms) {
    std::vector<Datagram> replies;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int on = 1;
    // Without this option the system refuses to send to a broadcast address.
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    inet_pton(AF_INET, target.c_str(), &where.sin_addr);
    if (sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&where),
               sizeof where) == static_cast<ssize_t>(text.size())) {
        auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        // With expected at 2 the loop ends on the second reply; with 0 it runs until the time-out,
        // for broadcasts whose number of answers is unknown. An empty datagram counts as a reply.
        while ((expected == 0 || replies.size() < expected) &&
               WaitReadable(fd, Remaining(deadline))) {
            char buffer[8192];
            sockaddr_in from{};
            socklen_t length = sizeof from;
            ssize_t got =
                recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (got < 0) {
                break;
            }
            char dotted[INET_ADDRSTRLEN];
            inet_ntop(AF_INET, &from.sin_addr, dotted, sizeof dotted);
            replies.push_back(Datagram{std::string(buffer, static_cast<std::size_t>(got)), dotted,
                                       ntohs(from.sin_port)});
        }
    }
    close(fd);
    return replies;
}

// Call it after Start, or the ports section names port 0. Non-empty upsKeys must end in a newline,
// or the time-out key that follows is joined to its last line.
std::string TcpOnlyKestrelIni(const UpsSimServer& sim, const std::string& upsKeys,
                              const std::string& sections) {
    return "[Ups]\n" + upsKeys + "UpsServerResponseTimeout=60\n\n" +
           "[Communication]\nNetwork=1\nTcpIp=Yes\nIpxSpx=No\nRpc=No\n\n" + sections +
           NetworkPortsSection(sim.command_port(), sim.alert_port(), sim.udp_port());
}

}  // namespace kestrel::testing
