// The programs as they run all day: kestrel attached to upssim and left alone, and traywatch
// following the local server it started. For each, the CPU it takes over a while (its threads'
// time on a processor, from /proc/<pid>/task/*/schedstat, in nanoseconds), the wake-ups per
// second of each of its threads (voluntary and involuntary context switches, from
// /proc/<pid>/task/*/status), and its memory: resident, proportional (shared pages divided
// among their users) and private. And the group read of the console's own start-up set (the
// codes kestrel asked for in one request when it attached, told from its poll by its codes, as
// the server's request log has them) through libwren32.so, next to a raw TCP round trip of the
// same sizes to a peer that answers at once, interleaved, and to upssim written by hand (the
// server's share). For kestrel also the requests it makes while idle, from the same log.
//
//   build/main/bench/idle_bench [--seconds=N] [--cpus=C] [--brief]
//   KESTREL_IDLE_PROGRAM=/path/to/kestrel KESTREL_IDLE_TRAYWATCH=/path/to/traywatch
//                                          measure other builds of the programs
//
// N is the idle window (60 s by default); C the processors the run may use (1 by default: the
// interleaved figures are made on one, and the idle programs behave otherwise on two); --brief runs
// everything once, shortly. kestrel needs an X display: a private one is started (Xvfb).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_setup.h"
#include "bench/raw_peer.h"
#include "comm/message.h"
#include "comm/wren_codec.h"
#include "platform/config/path.h"
#include "platform/process/process.h"
#include "tests/support/child_process.h"
#include "tests/support/client_install.h"
#include "tests/support/installation.h"
#include "tests/support/test_root.h"
#include "tests/support/upssim_harness.h"
#include "tests/support/x_session.h"
#include "wren32/wren32.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

bool gBrief = false;
int gSeconds = 60;
int gProcessors = 1;
// The codes kestrel read in one group when it attached (207 and 210 among them; not its
// poll); filled by BM_KestrelIdle.
std::vector<int32_t> gStartUpCodes;

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct ThreadSample {
    std::string name;
    uint64_t runNs = 0;        // time on a processor (schedstat)
    uint64_t switches = 0;     // voluntary and involuntary context switches: its wake-ups
    uint64_t involuntary = 0;  // of them, those where it was preempted
};

struct ProcessSample {
    Clock::time_point at;
    long rssKb = 0;
    long pssKb = 0;      // proportional: shared pages divided among their users
    long privateKb = 0;  // pages of this process alone
    // Of them, the ones it wrote: the rest are file pages (libraries, the program) that no
    // other process maps at the moment, so they count as private or shared by what else runs.
    long privateDirtyKb = 0;
    std::map<long, ThreadSample> threads;
};

// The program to run: another build's when the variable names one.
std::string ProgramOr(const char* variable, const char* built) {
    const char* other = std::getenv(variable);
    return other != nullptr && *other != '\0' ? other : built;
}

long StatusField(const std::string& text, const char* key) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(key, 0) == 0) {
            return std::atol(line.c_str() + std::strlen(key));
        }
    }
    return 0;
}

ProcessSample Sample(pid_t pid) {
    ProcessSample sample;
    sample.at = Clock::now();
    const std::string base = "/proc/" + std::to_string(pid);
    sample.rssKb = StatusField(ReadText(base + "/status"), "VmRSS:");
    const std::string rollup = ReadText(base + "/smaps_rollup");
    sample.pssKb = StatusField(rollup, "Pss:");
    sample.privateDirtyKb = StatusField(rollup, "Private_Dirty:");
    sample.privateKb = StatusField(rollup, "Private_Clean:") + sample.privateDirtyKb;
    if (DIR* tasks = opendir((base + "/task").c_str())) {
        while (dirent* entry = readdir(tasks)) {
            if (entry->d_name[0] == '.') {
                continue;
            }
            const std::string task = base + "/task/" + entry->d_name;
            ThreadSample thread;
            thread.name = ReadText(task + "/comm");
            if (!thread.name.empty() && thread.name.back() == '\n') {
                thread.name.pop_back();
            }
            std::istringstream sched(ReadText(task + "/schedstat"));
            sched >> thread.runNs;
            const std::string status = ReadText(task + "/status");
            thread.involuntary =
                static_cast<uint64_t>(StatusField(status, "nonvoluntary_ctxt_switches:"));
            thread.switches =
                static_cast<uint64_t>(StatusField(status, "voluntary_ctxt_switches:")) +
                thread.involuntary;
            sample.threads[std::atol(entry->d_name)] = thread;
        }
        closedir(tasks);
    }
    return sample;
}

// Two samples `seconds` apart, as counters and as a table on stdout. CPU is the threads' time
// on a processor (schedstat, in nanoseconds), wake-ups their context switches.
void Report(benchmark::State& state, const char* program, pid_t pid, int seconds) {
    ProcessSample before = Sample(pid);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    ProcessSample after = Sample(pid);
    double window = std::chrono::duration<double>(after.at - before.at).count();
    state.SetIterationTime(window);
    double cpu = 0;
    std::map<std::string, double> byName;
    double total = 0;
    struct Row {
        std::string name;
        double rate;
        double preempted;  // of `rate`
        double cpuPct;
    };
    std::vector<Row> rows;
    for (const auto& [tid, thread] : after.threads) {
        auto earlier = before.threads.find(tid);
        uint64_t switches = thread.switches;
        uint64_t involuntary = thread.involuntary;
        uint64_t runNs = thread.runNs;
        if (earlier != before.threads.end()) {
            switches -= earlier->second.switches;
            involuntary -= earlier->second.involuntary;
            runNs -= earlier->second.runNs;
        }
        double rate = static_cast<double>(switches) / window;
        double share = 100.0 * static_cast<double>(runNs) / 1e9 / window;
        rows.push_back({thread.name, rate, static_cast<double>(involuntary) / window, share});
        cpu += share;
        byName[thread.name] += rate;
        total += rate;
    }
    std::printf(
        "%s idle for %.1f s: CPU %.4f %%, RSS %.1f MB, PSS %.1f MB, private %.1f MB "
        "(written %.1f MB); wake-ups per second %.2f:\n",
        program, window, cpu, static_cast<double>(after.rssKb) / 1024.0,
        static_cast<double>(after.pssKb) / 1024.0, static_cast<double>(after.privateKb) / 1024.0,
        static_cast<double>(after.privateDirtyKb) / 1024.0, total);
    for (const Row& row : rows) {
        std::printf("  %-16s %8.2f /s (preempted %5.2f) %8.4f %%\n", row.name.c_str(), row.rate,
                    row.preempted, row.cpuPct);
    }
    state.counters["cpu_pct"] = cpu;
    state.counters["rss_mb"] = static_cast<double>(after.rssKb) / 1024.0;
    state.counters["pss_mb"] = static_cast<double>(after.pssKb) / 1024.0;
    state.counters["private_mb"] = static_cast<double>(after.privateKb) / 1024.0;
    state.counters["private_dirty_mb"] = static_cast<double>(after.privateDirtyKb) / 1024.0;
    state.counters["wakeups_per_s"] = total;
    for (const auto& [name, rate] : byName) {
        std::string key = "wk:" + name;
        std::replace(key.begin(), key.end(), ' ', '_');
        state.counters[key] = rate;
    }
}

template <typename Condition>
bool Eventually(Condition condition, std::chrono::seconds limit) {
    auto deadline = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// The item codes of a request text: the fields after the seven of its header.
std::vector<int32_t> ItemCodes(const std::string& request) {
    std::vector<int32_t> codes;
    std::size_t at = 0;
    for (int field = 0; field < 7 && at != std::string::npos; ++field) {
        at = request.find('|', at);
        at = at == std::string::npos ? at : at + 1;
    }
    while (at != std::string::npos && at < request.size()) {
        std::size_t end = request.find('|', at);
        codes.push_back(std::atoi(request.c_str() + at));
        at = end == std::string::npos ? end : end + 1;
    }
    return codes;
}

std::string TcpIni(const testing::UpsSimServer& sim) {
    return testing::TcpOnlyKestrelIni(sim, "SignallingType=Smart\n");
}

void BM_KestrelIdle(benchmark::State& state) {
    for (auto _ : state) {
        testing::XSession session(false);
        if (session.Display().empty()) {
            state.SkipWithError(("no X display: " + session.Problem()).c_str());
            return;
        }
        testing::UpsSimConfig config;
        config.child = true;
        config.computerName = "OSPREY";
        testing::UpsSimServer sim(config);
        if (std::string error = sim.Start(); !error.empty()) {
            state.SkipWithError(("upssim: " + error).c_str());
            return;
        }
        testing::InstallationOptions options;
        options.kestrelIni = TcpIni(sim);
        testing::Installation install(options);
        setenv("KESTREL_BROADCASTTARGETS", "127.0.0.1", 1);
        testing::ChildProcess console(
            {ProgramOr("KESTREL_IDLE_PROGRAM", KESTREL_PROGRAM), "-CONNECT", "127.0.0.1"});
        // Attached: the group read of what its windows show (the one request that asks for
        // 207, the communication state, which is never polled, beside 210, the status word),
        // and its poll (the request of ten codes or more that comes again, every 4 s). The
        // start-up read is told by its codes, not by its place: the first long request is the
        // first poll.
        std::vector<int32_t> pollCodes;
        auto has = [](const std::vector<int32_t>& codes, int32_t code) {
            return std::find(codes.begin(), codes.end(), code) != codes.end();
        };
        bool attached = Eventually(
            [&] {
                std::vector<std::vector<int32_t>> sets;
                gStartUpCodes.clear();
                for (const std::string& request : sim.Requests()) {
                    std::vector<int32_t> codes = ItemCodes(request);
                    if (gStartUpCodes.empty() && has(codes, 207) && has(codes, 210)) {
                        gStartUpCodes = codes;
                    } else if (codes.size() >= 10) {
                        sets.push_back(std::move(codes));
                    }
                }
                pollCodes.clear();
                for (std::size_t i = 0; i < sets.size() && pollCodes.empty(); ++i) {
                    if (std::count(sets.begin(), sets.end(), sets[i]) >= 2) {
                        pollCodes = sets[i];
                    }
                }
                return !gStartUpCodes.empty() && !pollCodes.empty();
            },
            std::chrono::seconds(60));
        auto print = [](const char* what, const std::vector<int32_t>& codes) {
            std::printf("%s (%zu codes):", what, codes.size());
            for (int32_t code : codes) {
                std::printf(" %d", code);
            }
            std::printf("\n");
        };
        if (std::getenv("KESTREL_IDLE_DUMP") != nullptr) {
            for (const std::string& request : sim.Requests()) {
                print("request", ItemCodes(request));
            }
        }
        print("kestrel's start-up read", gStartUpCodes);
        print("kestrel's poll", pollCodes);
        if (!console.Started() || !attached) {
            state.SkipWithError("kestrel did not attach");
            return;
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));  // what start-up left settles
        const std::size_t requestsBefore = sim.Requests().size();
        Report(state, "kestrel", console.Pid(), gSeconds);
        // The requests it made while idle: its polls, and whatever else its windows ask.
        const double requests =
            static_cast<double>(sim.Requests().size() - requestsBefore) / gSeconds;
        std::printf("kestrel's requests while idle: %.2f /s\n", requests);
        state.counters["requests_per_s"] = requests;
        state.counters["startup_codes"] = static_cast<double>(gStartUpCodes.size());
        state.counters["poll_codes"] = static_cast<double>(pollCodes.size());
        console.Kill();
        unsetenv("KESTREL_BROADCASTTARGETS");
    }
}

void BM_TraywatchIdle(benchmark::State& state) {
    for (auto _ : state) {
        const uint16_t command = testing::FreeLoopbackPort(SOCK_STREAM);
        const uint16_t alert = testing::FreeLoopbackPort(SOCK_STREAM);
        testing::InstallationOptions options;
        options.computerName = "localhost";  // what traywatch attaches to
        options.kestrelIni = "[NetWork]\nNETTCPSOCKETADDRESSPOLL=" + std::to_string(command) +
                             "\nNETTCPSOCKETADDRESSALERT=" + std::to_string(alert) +
                             "\n[Communication]\nRpc=No\nIpxSpx=No\n";
        testing::Installation install(options);
        fs::copy_file(testing::UpsSimProgram(), install.ServerProgram(),
                      fs::copy_options::overwrite_existing);
        const std::string record = platform::JoinPath(install.Root(), "tray.log");
        setenv("UPSSIM_OPTIONS",
               ("--command-port " + std::to_string(command) + " --alert-port " +
                std::to_string(alert) + " --udp-port -1 --steady --no-stdin")
                   .c_str(),
               1);
        setenv("KESTREL_TRAY_RECORD", record.c_str(), 1);
        testing::ChildProcess traywatch({ProgramOr("KESTREL_IDLE_TRAYWATCH", TRAYWATCH_PROGRAM)});
        // Attached: it shows what the server says.
        bool attached =
            Eventually([&] { return ReadText(record).find("MODIFY") != std::string::npos; },
                       std::chrono::seconds(60));
        if (!traywatch.Started() || !attached) {
            state.SkipWithError("traywatch did not attach");
        } else {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            Report(state, "traywatch", traywatch.Pid(), gSeconds);
        }
        traywatch.Kill();
        for (pid_t pid : platform::FindProcessesByExePath(install.ServerProgram())) {
            kill(pid, SIGKILL);
        }
        unsetenv("UPSSIM_OPTIONS");
        unsetenv("KESTREL_TRAY_RECORD");
    }
}

double Median(std::vector<double>& samples) {
    if (samples.empty()) {
        return 0;
    }
    auto middle = samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 2);
    std::nth_element(samples.begin(), middle, samples.end());
    return *middle;
}

// What the console does at start-up: one group read of its set, in a message made for it.
void FillStartUpRead(Message& message) {
    for (int32_t code : gStartUpCodes) {
        (void)message.AddItem(std::make_unique<MessageItem>(message_type::kGet, code, ""));
    }
}

void BM_ConsoleGroupRead(benchmark::State& state) {
    if (gStartUpCodes.empty()) {
        state.SkipWithError("no start-up set: BM_KestrelIdle did not run");
        return;
    }
    // The client finds the server by its broadcast, which the server hears on these.
    setenv("KESTREL_BROADCASTTARGETS", "127.255.255.255", 1);
    testing::UpsSimConfig config;
    config.child = true;
    testing::UpsSimServer sim(config);
    if (std::string error = sim.Start(); !error.empty()) {
        state.SkipWithError(("upssim: " + error).c_str());
        return;
    }
    testing::InstallationOptions options;
    options.kestrelIni.reset();
    testing::Installation install(options);
    Message sample(message_type::kGet);
    FillStartUpRead(sample);
    const std::string request = WrenCodec::EncodeText(sample);
    testing::WireConnection wire;
    if (!wire.Connect(sim.command_port())) {
        state.SkipWithError("no connection to upssim");
        return;
    }
    bench::NoDelay(wire.fd());
    const std::string reply = wire.Exchange(request);
    // Before the client starts its threads: the peer forks.
    bench::RawPeer raw(bench::RawKind::kTcp, request.size(), reply, true);
    testing::WriteFile(install.ServerFile("KESTREL.INI"), TcpIni(sim));
    testing::WriteFile(install.Root() + "/unc/localhost/KESTREL/KESTREL.INI", "");
    if (int32_t result = InitClient("localhost"); result != 0) {
        state.SkipWithError(("InitClient: " + std::to_string(result)).c_str());
        return;
    }
    auto groupRead = [] {
        Message message(message_type::kGet);
        FillStartUpRead(message);
        return NrvGetGroup(&message) == 0;
    };
    auto rawRead = [&] {
        static std::string got;
        return raw.RoundTrip(request, got);
    };
    auto upssimRead = [&] {
        static std::string got;
        return bench::SendAll(wire.fd(), request) &&
               bench::ReceiveAll(wire.fd(), got, reply.size());
    };
    struct Kind {
        const char* name;
        std::function<bool()> call;
    };
    std::array<Kind, 3> kinds = {{{"raw", rawRead}, {"upssim", upssimRead}, {"group", groupRead}}};
    std::array<std::vector<double>, 3> samples;
    std::size_t turn = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            std::size_t which = (turn + i) % kinds.size();
            for (int n = 0; n < 10; ++n) {
                auto start = Clock::now();
                bool ok = kinds[which].call();
                samples[which].push_back(
                    std::chrono::duration<double, std::micro>(Clock::now() - start).count());
                if (!ok) {
                    state.SkipWithError(kinds[which].name);
                    return;
                }
            }
        }
        ++turn;
    }
    double rawMedian = Median(samples[0]);
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        double median = Median(samples[i]);
        state.counters[std::string(kinds[i].name) + "_us"] = median;
        if (i != 0 && rawMedian > 0) {
            state.counters[std::string(kinds[i].name) + "_x"] = median / rawMedian;
        }
    }
    state.counters["codes"] = static_cast<double>(gStartUpCodes.size());
    state.counters["request_bytes"] = static_cast<double>(request.size());
    state.counters["reply_bytes"] = static_cast<double>(reply.size());
}

}  // namespace
}  // namespace kestrel

int main(int argc, char** argv) {
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--brief") == 0) {
            kestrel::gBrief = true;
        } else if (std::strncmp(argv[i], "--seconds=", 10) == 0) {
            kestrel::gSeconds = std::max(1, std::atoi(argv[i] + 10));
        } else if (std::strncmp(argv[i], "--cpus=", 7) == 0) {
            kestrel::gProcessors = std::max(1, std::atoi(argv[i] + 7));
        } else {
            args.push_back(argv[i]);
        }
    }
    if (kestrel::gBrief) {
        kestrel::gSeconds = 1;
    }
    args.push_back(nullptr);
    argc = static_cast<int>(args.size()) - 1;
    // One processor for the interleaved figures unless told otherwise; the programs measured
    // idle start later and inherit the choice.
    kestrel::bench::PinToProcessors(kestrel::gProcessors);
    kestrel::bench::UsePrivateRoot();

    char** argvList = args.data();
    benchmark::Initialize(&argc, argvList);
    if (benchmark::ReportUnrecognizedArguments(argc, argvList)) {
        return 1;
    }
    benchmark::RegisterBenchmark("BM_KestrelIdle", kestrel::BM_KestrelIdle)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("BM_TraywatchIdle", kestrel::BM_TraywatchIdle)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
    // A fixed count: the function is then run once, and its set-up (a server and the library's
    // client) is made once.
    benchmark::RegisterBenchmark("BM_ConsoleGroupRead", kestrel::BM_ConsoleGroupRead)
        ->UseRealTime()
        ->Iterations(kestrel::gBrief ? 2 : 200);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
