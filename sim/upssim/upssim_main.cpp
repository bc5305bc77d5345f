// upssim: the simulated UPS server (a test fixture and the demo's server).
//
//   upssim --install ROOT            write a server installation below ROOT and exit
//   upssim [options]                 serve until "stop", SIGINT/SIGTERM or the stop event
//
// The options are in kOptions below. Control commands are also read from stdin.
//
// Started as the installed server program it gets no arguments: the options then come from the
// environment variable UPSSIM_OPTIONS (blank-separated, read before the arguments).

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
#include "platform/process/program_options.h"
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
    // s_port holds the port in network byte order, so it must be swapped on a little-endian
    // machine: 6667 is 0x1A0B and would be read there as 0x0B1A. An unknown service gives the
    // fallback.
    return entry != nullptr ? ntohs(static_cast<uint16_t>(entry->s_port)) : fallback;
}

// Returns the exit code for bad usage, so a caller can report and return in one statement.
int Usage(const std::string& why) {
    std::fprintf(stderr, "upssim: %s\n", why.c_str());
    return 2;
}

// Accepts -1 to 65535 and leaves `port` untouched on failure, so the default survives. stoi throws
// for text that is no number or does not fit an int, and the catch turns both into false.
bool ToPort(const std::string& text, int32_t& port) {
    try {
        std::size_t used = 0;
        int value = std::stoi(text, &used);
        // stoi stops at the first character it cannot use. For "80x" it reads 2 of 3 characters,
        // and the comparison rejects the rest.
        if (used != text.size() || value < -1 || value > 65535) {
            return false;
        }
        port = value;
        return true;
    } catch (...) {
        return false;
    }
}

// Parses like ToPort(), but the lower limit is 0 and the only upper limit is that of int.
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

// Everything the options set.
struct Settings {
    SimOptions sim;
    FrontOptions front;
    // Reuses the TCP front's options for the emulated protocols: commandPort and alertPort are the
    // SPX ports and udpPort is the IPX one.
    FrontOptions spx;
    bool readStdin = true;
    // The value "off" is compared in main() and means that no RPC front is created.
    std::string rpcEndpoint = kestrel::platform::kestrel_rpc::kEndpoint;
    bool pipes = false;
    bool ignoreStopEvent = false;
    int32_t startDelayMs = 0;
    // When not empty, main() writes the installation and exits without serving.
    std::string installRoot;
};

// One command-line option. `set` takes its value (empty for one that takes none) and is false
// when the value is not one the option accepts.
struct Option {
    const char* name;
    bool takesValue;
    // A plain function pointer, so the lambdas in the table must not capture anything. They reach
    // their target only through the Settings passed in.
    bool (*set)(Settings& settings, const std::string& value);
    const char* help;
};

// The one table behind both parsing and the usage text, so a new entry is accepted and documented
// at once. Its value placeholder comes from ValueName(), which goes by parts of the option's name.
constexpr Option kOptions[] = {
    {"--install", true,
     [](Settings& s, const std::string& v) {
         s.installRoot = v;
         return true;
     },
     "write a server installation below ROOT and exit"},
    {"--address", true,
     [](Settings& s, const std::string& v) {
         s.front.address = v;
         return true;
     },
     "where the listeners bind (127.0.0.1)"},
    {"--command-port", true,
     [](Settings& s, const std::string& v) { return ToPort(v, s.front.commandPort); },
     "the TCP command port (the service's, else 6667; 0 picks a free port, -1 turns it off)"},
    {"--alert-port", true,
     [](Settings& s, const std::string& v) { return ToPort(v, s.front.alertPort); },
     "the TCP alert port (the service's, else 6668; 0 and -1 as for --command-port)"},
    {"--udp-port", true,
     [](Settings& s, const std::string& v) { return ToPort(v, s.front.udpPort); },
     "the UDP discovery port (the service's, else 6666; 0 and -1 as for --command-port)"},
    {"--spx-port", true,
     [](Settings& s, const std::string& v) { return ToPort(v, s.spx.commandPort); },
     "the SPX command port over the client's emulation (the client's default is 26547; off "
     "unless given)"},
    {"--spx-alert-port", true,
     [](Settings& s, const std::string& v) { return ToPort(v, s.spx.alertPort); },
     "the SPX alert port (the client's default is 26548; off unless given)"},
    {"--ipx-port", true, [](Settings& s, const std::string& v) { return ToPort(v, s.spx.udpPort); },
     "the IPX discovery port (the client's default is 26549; off unless given)"},
    {"--host-name", true,
     [](Settings& s, const std::string& v) {
         s.sim.hostName = v;
         return true;
     },
     "2011 of the identification reply (\"localhost\")"},
    {"--computer-name", true,
     [](Settings& s, const std::string& v) {
         s.sim.computerName = v;
         return true;
     },
     "2036 of the identification reply, and the computer of --pipes (else ComputerName)"},
    {"--data", true,
     [](Settings& s, const std::string& v) {
         s.sim.dataFile = v;
         return true;
     },
     "the data file (else the built-in data)"},
    {"--state-dir", true,
     [](Settings& s, const std::string& v) {
         s.sim.stateDir = v;
         return true;
     },
     "the request log, control socket and ports file (Root/upssim)"},
    {"--steady", false,
     [](Settings& s, const std::string&) {
         s.sim.movingReadings = false;
         return true;
     },
     "readings do not move"},
    {"--rpc-endpoint", true,
     [](Settings& s, const std::string& v) {
         s.rpcEndpoint = v;
         return true;
     },
     "the local RPC endpoint (\"kestrel\"; \"off\" serves none)"},
    {"--no-stdin", false,
     [](Settings& s, const std::string&) {
         s.readStdin = false;
         return true;
     },
     "control commands are not read from stdin"},
    {"--pipes", false,
     [](Settings& s, const std::string&) {
         s.pipes = true;
         return true;
     },
     "serve the named pipes and the BINDERY mailslot"},
    // For the tests of programs that start and stop the server.
    {"--ignore-stop-event", false,
     [](Settings& s, const std::string&) {
         s.ignoreStopEvent = true;
         return true;
     },
     "only \"stop\" or a signal ends it"},
    {"--start-delay", true,
     [](Settings& s, const std::string& v) { return ToMilliseconds(v, s.startDelayMs); },
     "hold the instance objects at once but listen only after MS milliseconds"},
};

// What an option's value is, for the usage text.
std::string ValueName(const std::string& option) {
    // Searched in order, and the first part found in the name decides: "--start-delay" gives MS
    // and "--state-dir" gives DIR. An option that matches none, such as "--host-name", gets NAME.
    const struct {
        const char* part;
        const char* value;
    } names[] = {{"install", "ROOT"}, {"port", "PORT"}, {"delay", "MS"},
                 {"dir", "DIR"},      {"data", "FILE"}, {"address", "ADDRESS"}};
    for (const auto& name : names) {
        if (option.find(name.part) != std::string::npos) {
            return name.value;
        }
    }
    return "NAME";
}

// Built on the first call and kept for the life of the process, so the returned reference stays
// valid.
const std::string& UsageText() {
    static const std::string text = [] {
        std::string usage =
            "upssim --install ROOT\n"
            "       upssim [OPTION]...\n"
            "The simulated UPS server of this build (a test fixture and the demo's server;\n"
            "it is not installed). --install writes a server installation below ROOT (the\n"
            "platform Root, made private) and prints its server directory; otherwise it\n"
            "serves until \"stop\", SIGINT, SIGTERM or the server's stop event. Started as\n"
            "the installed server program it takes its options from UPSSIM_OPTIONS.\n";
        for (const Option& option : kOptions) {
            std::string name = option.name;
            if (option.takesValue) {
                name += " " + ValueName(option.name);
            }
            // The help in a column of its own, wrapped at 79.
            std::string line = "  " + name;
            std::istringstream words(option.help);
            bool first = true;
            for (std::string word; words >> word; first = false) {
                // Length of the last line only. When there is no newline yet, rfind gives npos,
                // and adding 1 wraps to 0, so the whole length counts.
                const std::size_t column = line.size() - (line.rfind('\n') + 1);
                // The first word is padded to column 26: "  --command-port PORT" has 21 characters
                // and gets 5 blanks. Later words wrap when they would pass 79: from column 70 a
                // word of 8 still fits, and one of 9 goes to the next line.
                if (first || column + 1 + word.size() > 79) {
                    line += column < 26 && first ? std::string(26 - column, ' ')
                                                 : "\n" + std::string(26, ' ');
                } else {
                    line += ' ';
                }
                line += word;
            }
            usage += line + "\n";
        }
        usage +=
            "  --help                  show this text\n"
            "  --version               show the version\n";
        return usage;
    }();
    return text;
}

// The name must match in full, so an "--option=value" spelling is not found. The pointer leads
// into the static table and needs no release.
const Option* FindOption(const std::string& name) {
    for (const Option& option : kOptions) {
        if (name == option.name) {
            return &option;
        }
    }
    return nullptr;
}

// UPSSIM_OPTIONS, then the arguments. 0, or 2 when one is bad (said on stderr).
int ReadOptions(int argc, char** argv, Settings& settings) {
    // Both sources go into one list, the environment first. Since each setter overwrites, a later
    // argument wins: "--udp-port 0" in the environment and "--udp-port -1" as an argument leave
    // the port off.
    std::vector<std::string> args;
    if (const char* options = std::getenv("UPSSIM_OPTIONS")) {
        // Splits at white space only and knows no quoting, so a value containing a blank can be
        // given only as a real argument.
        std::istringstream words(options);
        for (std::string word; words >> word;) {
            args.push_back(word);
        }
    }
    args.insert(args.end(), argv + 1, argv + argc);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const Option* option = FindOption(args[i]);
        std::string value;
        if (option != nullptr && option->takesValue) {
            // An option whose value is missing is treated like an unknown one, which sends both to
            // the same message.
            if (i + 1 >= args.size()) {
                option = nullptr;
            } else {
                value = args[i + 1];
            }
        }
        // The message names the option and not its value: "--udp-port x" is reported as a bad
        // "--udp-port". Options before it have already been applied to `settings`.
        if (option == nullptr || !option->set(settings, value)) {
            return Usage("bad argument " + args[i]);
        }
        if (option->takesValue) {
            // Steps over the value, which is therefore not examined as an option even if it starts
            // with dashes.
            ++i;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    // The defaults must be in place before ReadOptions(), which overwrites only what was given.
    settings.front.commandPort = ServicePort("KestrelTcpS", "tcp", 6667);
    settings.front.alertPort = ServicePort("KestrelTcpA", "tcp", 6668);
    settings.front.udpPort = ServicePort("KestrelUdp", "udp", 6666);
    settings.spx.spx = true;
    // Off unless asked for: fixed ports of their own would clash between servers that only
    // meant to serve TCP.
    settings.spx.commandPort = settings.spx.alertPort = settings.spx.udpPort = -1;
    // A result of 0 or more is the exit code of a request that has been answered, and a negative
    // one means carry on. The callback accepts every argument, so that this server's own options
    // are not rejected here.
    const int answered = kestrel::platform::AnswerStandardOptions(
        std::vector<std::string>(argv + 1, argv + argc), {"upssim", UsageText()},
        [](const std::vector<std::string>&) { return true; });  // its own options are read below
    if (answered >= 0) {
        return answered;
    }
    if (int bad = ReadOptions(argc, argv, settings); bad != 0) {
        return bad;
    }
    SimOptions& sim_options = settings.sim;
    FrontOptions& front = settings.front;
    FrontOptions& spx = settings.spx;
    const std::string& install_root = settings.installRoot;

    if (!install_root.empty()) {
        std::string error;
        std::error_code ignored;
        // On Linux this link leads to the running executable, whatever name or relative path it
        // was started by. The installation is given that path.
        std::string self = std::filesystem::read_symlink("/proc/self/exe", ignored).string();
        if (InstallServer(install_root, self, &error) != 0) {
            std::fprintf(stderr, "upssim: %s\n", error.c_str());
            return 1;
        }
        // The directory goes to stdout and errors go to stderr, so a script can capture the
        // directory alone.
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
    // Must come before anything that starts threads, because a new thread inherits the mask. With
    // both signals blocked everywhere they stay pending until sigtimedwait() below collects them,
    // and do not end the process.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    std::unique_ptr<ServerPresence> presence = MakeServerPresence();
    // Taken before the delay and before any listener, so another program can see the instance
    // while its ports are still closed.
    if (presence->Acquire() != 0) {
        std::fprintf(stderr, "upssim: cannot hold the server's instance objects\n");
        return 1;
    }
    if (settings.startDelayMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(settings.startDelayMs));
    }
    UpsSim sim(sim_options);
    std::string error;
    // The fronts all hold a reference to `sim`, so it is created and started before the first of
    // them can pass on a request.
    if (sim.Start(&error) != 0) {
        std::fprintf(stderr, "upssim: %s\n", error.c_str());
        return 1;
    }
    TcpFront tcp(sim, front);
    if (tcp.Start(&error) != 0) {
        std::fprintf(stderr, "upssim: %s\n", error.c_str());
        return 1;
    }
    // There is one --address option, and it applies to both sets of listeners.
    spx.address = front.address;
    TcpFront spxFront(sim, spx);
    // One port other than -1 is enough, and 0 counts because it asks for a free port. The front
    // object exists either way, since its port numbers are written to the ports file below.
    bool spxOn = spx.commandPort >= 0 || spx.alertPort >= 0 || spx.udpPort >= 0;
    if (spxOn && spxFront.Start(&error) != 0) {
        std::fprintf(stderr, "upssim: %s\n", error.c_str());
        return 1;
    }
    std::unique_ptr<RpcFront> rpc;
    if (settings.rpcEndpoint != "off") {
        // The pointer stays null when the endpoint is "off", which is why the later uses test it.
        rpc = std::make_unique<RpcFront>(sim, settings.rpcEndpoint);
        if (rpc->Start(&error) != 0) {
            std::fprintf(stderr, "upssim: %s\n", error.c_str());
            return 1;
        }
    }
    std::string computer = sim_options.computerName.empty() ? kestrel::platform::ComputerName()
                                                            : sim_options.computerName;
    std::unique_ptr<PipeFront> pipe_front;
    std::unique_ptr<MailslotFront> mailslot_front;
    if (settings.pipes) {
        pipe_front = std::make_unique<PipeFront>(sim, computer);
        mailslot_front = std::make_unique<MailslotFront>(sim, computer);
        // The mailslot is not tried when the pipes fail to start, so `error` still holds the
        // message of the one that failed.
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
        // The line is left out when no RPC is served, so a reader of the file must not expect it.
        if (rpc != nullptr) {
            out << "rpc=" << rpc->Path() << "\n";
        }
        // Closed before the rename so that the buffered text is written out before the file
        // appears under its final name.
        out.close();
        std::filesystem::rename(ports + ".tmp", ports, made);
    }
    std::printf("upssim: command %u, alert %u, udp %u\n", tcp.command_port(), tcp.alert_port(),
                tcp.udp_port());
    // Into a pipe or file, stdout is buffered in full, and a parent waiting for this line would
    // not see it without the flush.
    std::fflush(stdout);

    if (settings.readStdin) {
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
        // Each round waits up to 100 ms for a signal, then checks for a stop request, then waits
        // on the stop event. A timeout returns -1 and is not taken for a signal. With
        // --ignore-stop-event the last test is skipped entirely.
        if (sigtimedwait(&signals, nullptr, &slice) > 0 || sim.StopRequested() ||
            (!settings.ignoreStopEvent && presence->WaitForStopEvent(100))) {
            break;
        }
    }
    // The ways in are closed first and the simulator is shut down after them, because a front that
    // is still serving would call into it.
    control.Stop();
    spxFront.Stop();
    if (rpc != nullptr) {
        rpc->Stop();
    }
    // Destroying the objects ends these two fronts. Without --pipes both pointers are null and the
    // resets do nothing.
    mailslot_front.reset();
    pipe_front.reset();
    tcp.Stop();
    sim.Shutdown();
    // Removed once the listeners have stopped, so the file does not outlive this run and announce
    // ports that nobody serves.
    std::filesystem::remove(sim_options.stateDir + "/ports", made);
    // The instance objects are released after everything else, so they remain held while the
    // server is still winding down.
    presence.reset();
    // _exit() does not flush the stdio buffers, so output still waiting there would be lost.
    std::fflush(stdout);
    _exit(0);  // the stdin reader may still be blocked in its read
}
