// upssim: the simulated UPS server (a test fixture and the demo's server).
//
//   upssim --install ROOT            write a server installation below ROOT and exit
//   upssim [options]                 serve until "stop", SIGINT/SIGTERM or the stop event
//
// Options: --address A (127.0.0.1), --command-port N, --alert-port N, --udp-port N (service
// ports, else 6667, 6668, 6666; 0 picks a free port, -1 turns it off), --spx-port N,
// --spx-alert-port N, --ipx-port N (SPX and IPX over the client's emulation, the client's
// defaults being 26547, 26548, 26549; each off unless given), --host-name NAME
// (2011 of the identification reply, "localhost"), --computer-name NAME (2036), --data FILE,
// --state-dir DIR (request log, control socket and ports file; default Root/upssim),
// --steady (readings do not move), --no-stdin, --rpc-endpoint NAME (the local RPC endpoint,
// "kestrel"; "off" serves none), --pipes (the named pipes and the BINDERY mailslot of the
// computer named by --computer-name, else of ComputerName). Control commands are also read from
// stdin.
//
// Started as the installed server program it gets no arguments: the options then come from the
// environment variable UPSSIM_OPTIONS (blank-separated, read before the arguments). Two of
// them are for the tests of programs that start and stop the server: --ignore-stop-event (only
// "stop" or a signal ends it) and --start-delay MS (it holds its instance objects at once but
// listens only after MS milliseconds).

#include <netdb.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/config/settings.h"
#include "sim/upssim/control_channel.h"
#include "sim/upssim/pipe_front.h"
#include "sim/upssim/rpc_front.h"
#include "sim/upssim/server_install.h"
#include "sim/upssim/tcp_front.h"
#include "sim/upssim/ups_sim.h"

namespace {

using namespace kestrel::sim;

int32_t ServicePort(const char* name, const char* protocol, int32_t fallback) {
    // getservbyname is not thread-safe; this runs before any thread starts.
    const servent* entry = getservbyname(name, protocol);
    return entry != nullptr ? ntohs(static_cast<uint16_t>(entry->s_port)) : fallback;
}

int Usage(const std::string& why) {
    std::fprintf(stderr, "upssim: %s\n", why.c_str());
    return 2;
}

bool ToPort(const std::string& text, int32_t& port) {
    try {
        std::size_t used = 0;
        int value = std::stoi(text, &used);
        if (used != text.size() || value < -1 || value > 65535) {
            return false;
        }
        port = value;
        return true;
    } catch (...) {
        return false;
    }
}

bool ToMilliseconds(const std::string& text, int32_t& milliseconds) {
    try {
        std::size_t used = 0;
        int value = std::stoi(text, &used);
        if (used != text.size() || value < 0) {
            return false;
        }
        milliseconds = value;
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

int main(int argc, char** argv) {
    SimOptions sim_options;
    FrontOptions front;
    front.commandPort = ServicePort("KestrelTcpS", "tcp", 6667);
    front.alertPort = ServicePort("KestrelTcpA", "tcp", 6668);
    front.udpPort = ServicePort("KestrelUdp", "udp", 6666);
    FrontOptions spx;
    spx.spx = true;
    // Off unless asked for: fixed ports of their own would clash between servers that only
    // meant to serve TCP.
    spx.commandPort = spx.alertPort = spx.udpPort = -1;
    bool read_stdin = true;
    std::string rpc_endpoint = kestrel::platform::kestrel_rpc::kEndpoint;
    bool pipes = false;
    bool ignore_stop_event = false;
    int32_t start_delay_ms = 0;
    std::string install_root;
    std::vector<std::string> args;
    if (const char* options = std::getenv("UPSSIM_OPTIONS")) {
        std::istringstream words(options);
        for (std::string word; words >> word;) {
            args.push_back(word);
        }
    }
    args.insert(args.end(), argv + 1, argv + argc);
    const std::size_t count = args.size();
    for (std::size_t i = 0; i < count; ++i) {
        std::string arg = args[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= count) {
                return false;
            }
            out = args[++i];
            return true;
        };
        std::string text;
        if (arg == "--install" && value(install_root)) {
        } else if (arg == "--address" && value(front.address)) {
        } else if (arg == "--command-port" && value(text) && ToPort(text, front.commandPort)) {
        } else if (arg == "--alert-port" && value(text) && ToPort(text, front.alertPort)) {
        } else if (arg == "--udp-port" && value(text) && ToPort(text, front.udpPort)) {
        } else if (arg == "--spx-port" && value(text) && ToPort(text, spx.commandPort)) {
        } else if (arg == "--spx-alert-port" && value(text) && ToPort(text, spx.alertPort)) {
        } else if (arg == "--ipx-port" && value(text) && ToPort(text, spx.udpPort)) {
        } else if (arg == "--host-name" && value(sim_options.hostName)) {
        } else if (arg == "--computer-name" && value(sim_options.computerName)) {
        } else if (arg == "--data" && value(sim_options.dataFile)) {
        } else if (arg == "--state-dir" && value(sim_options.stateDir)) {
        } else if (arg == "--steady") {
            sim_options.movingReadings = false;
        } else if (arg == "--rpc-endpoint" && value(rpc_endpoint)) {
        } else if (arg == "--no-stdin") {
            read_stdin = false;
        } else if (arg == "--pipes") {
            pipes = true;
        } else if (arg == "--ignore-stop-event") {
            ignore_stop_event = true;
        } else if (arg == "--start-delay" && value(text) && ToMilliseconds(text, start_delay_ms)) {
        } else {
            return Usage("bad argument " + arg);
        }
    }

    if (!install_root.empty()) {
        std::string error;
        std::error_code ignored;
        std::string self = std::filesystem::read_symlink("/proc/self/exe", ignored).string();
        if (InstallServer(install_root, self, &error) != 0) {
            std::fprintf(stderr, "upssim: %s\n", error.c_str());
            return 1;
        }
        std::printf("%s\n", ServerDirectory(install_root).c_str());
        return 0;
    }

    if (sim_options.stateDir.empty()) {
        sim_options.stateDir = kestrel::platform::RootDirectory() + "/upssim";
    }
    std::error_code made;
    std::filesystem::create_directories(sim_options.stateDir, made);

    // Signals are taken by the main thread alone.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    std::unique_ptr<ServerPresence> presence = MakeServerPresence();
    if (presence->Acquire() != 0) {
        std::fprintf(stderr, "upssim: cannot hold the server's instance objects\n");
        return 1;
    }
    if (start_delay_ms > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(start_delay_ms));
    }
    UpsSim sim(sim_options);
    std::string error;
    if (sim.Start(&error) != 0) {
        std::fprintf(stderr, "upssim: %s\n", error.c_str());
        return 1;
    }
    TcpFront tcp(sim, front);
    if (tcp.Start(&error) != 0) {
        std::fprintf(stderr, "upssim: %s\n", error.c_str());
        return 1;
    }
    spx.address = front.address;
    TcpFront spxFront(sim, spx);
    bool spxOn = spx.commandPort >= 0 || spx.alertPort >= 0 || spx.udpPort >= 0;
    if (spxOn && spxFront.Start(&error) != 0) {
        std::fprintf(stderr, "upssim: %s\n", error.c_str());
        return 1;
    }
    std::unique_ptr<RpcFront> rpc;
    if (rpc_endpoint != "off") {
        rpc = std::make_unique<RpcFront>(sim, rpc_endpoint);
        if (rpc->Start(&error) != 0) {
            std::fprintf(stderr, "upssim: %s\n", error.c_str());
            return 1;
        }
    }
    std::string computer = sim_options.computerName.empty() ? kestrel::platform::ComputerName()
                                                            : sim_options.computerName;
    std::unique_ptr<PipeFront> pipe_front;
    std::unique_ptr<MailslotFront> mailslot_front;
    if (pipes) {
        pipe_front = std::make_unique<PipeFront>(sim, computer);
        mailslot_front = std::make_unique<MailslotFront>(sim, computer);
        if (pipe_front->Start(&error) != 0 || mailslot_front->Start(&error) != 0) {
            std::fprintf(stderr, "upssim: %s\n", error.c_str());
            return 1;
        }
    }
    ControlChannel control(sim, sim_options.stateDir + "/control");
    if (control.Start(&error) != 0) {
        std::fprintf(stderr, "upssim: %s\n", error.c_str());
        return 1;
    }
    {
        // Written last and renamed into place: its presence means everything listens.
        std::string ports = sim_options.stateDir + "/ports";
        std::ofstream out(ports + ".tmp", std::ios::trunc);
        out << "command=" << tcp.command_port() << "\nalert=" << tcp.alert_port()
            << "\nudp=" << tcp.udp_port() << "\nspx=" << spxFront.command_port()
            << "\nspxalert=" << spxFront.alert_port() << "\nipx=" << spxFront.udp_port()
            << "\npid=" << getpid() << "\n";
        if (rpc != nullptr) {
            out << "rpc=" << rpc->Path() << "\n";
        }
        out.close();
        std::filesystem::rename(ports + ".tmp", ports, made);
    }
    std::printf("upssim: command %u, alert %u, udp %u\n", tcp.command_port(), tcp.alert_port(),
                tcp.udp_port());
    std::fflush(stdout);

    if (read_stdin) {
        // Detached: a blocking read of stdin cannot be interrupted, and exit ends it.
        std::thread([&sim] {
            std::string line;
            while (std::getline(std::cin, line)) {
                std::string answer = sim.Control(line);
                std::printf("%s\n", answer.c_str());
                std::fflush(stdout);
            }
        }).detach();
    }

    timespec slice{0, 100 * 1000 * 1000};
    for (;;) {
        if (sigtimedwait(&signals, nullptr, &slice) > 0 || sim.StopRequested() ||
            (!ignore_stop_event && presence->WaitForStopEvent(100))) {
            break;
        }
    }
    control.Stop();
    spxFront.Stop();
    if (rpc != nullptr) {
        rpc->Stop();
    }
    mailslot_front.reset();
    pipe_front.reset();
    tcp.Stop();
    sim.Shutdown();
    std::filesystem::remove(sim_options.stateDir + "/ports", made);
    presence.reset();
    std::fflush(stdout);
    _exit(0);  // the stdin reader may still be blocked in its read
}
