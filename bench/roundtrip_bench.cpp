// The cost of one request to the simulated server over loopback, next to its physical limit: a
// raw TCP request/reply of the same sizes with a peer that answers at once, in a process of its
// own (and, for scale, on a thread of this one). Also the same request written by hand to
// upssim (the server's own share), one NrvGet through libwren32.so and one Get through a
// ClientApp of this program. And one Get through a link of each kind straight to the same
// server: TCP, SPX over the IPX emulation, local RPC and named pipes; and, for discovery, how
// long a new finder of each kind takes to list the server.
//
// BM_Interleaved runs them in turn, a short run of each per iteration, so that the figures share
// the machine's moments; its counters are the medians in microseconds and the ratios to the raw
// round trip between two processes. The machine may be shared: compare figures of one run only.
//
//   build/main/bench/roundtrip_bench [--benchmark_min_time=3]
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comm/attribute_codes.h"
#include "comm/client_app.h"
#include "comm/ipx_finder.h"
#include "comm/message.h"
#include "comm/named_pipe_finder.h"
#include "comm/named_pipe_link.h"
#include "comm/rpc_finder.h"
#include "comm/rpc_link.h"
#include "comm/spx_link.h"
#include "comm/tcp_finder.h"
#include "comm/tcp_link.h"
#include "comm/wren_codec.h"
#include "tests/support/installation.h"
#include "tests/support/test_root.h"
#include "tests/support/upssim_harness.h"
#include "wren32/wren32.h"

namespace kestrel {
namespace {

constexpr const char* kHost = "localhost";
// The server's node over the emulation: 127.0.0.1 on network 1.
constexpr const char* kServerIpxAddress = "00000001:00007f000001";
constexpr const char* kServerComputer = "SIMSERVER1";

void NoDelay(int fd) {
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

bool SendAll(int fd, const std::string& text) {
    std::size_t at = 0;
    while (at < text.size()) {
        ssize_t sent = send(fd, text.data() + at, text.size() - at, MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        at += static_cast<std::size_t>(sent);
    }
    return true;
}

bool ReceiveAll(int fd, std::string& buffer, std::size_t size) {
    buffer.resize(size);
    std::size_t at = 0;
    while (at < size) {
        ssize_t got = recv(fd, buffer.data() + at, size - at, 0);
        if (got <= 0) {
            return false;
        }
        at += static_cast<std::size_t>(got);
    }
    return true;
}

// A loopback peer that answers each request of a known size with a fixed reply, at once: on a
// thread of this process, or in a process of its own as the server is (a switch between
// processes costs more than one between threads).
class RawPeer {
  public:
    RawPeer(std::size_t requestSize, std::string reply, bool ownProcess)
        : requestSize_(requestSize), reply_(std::move(reply)) {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof where;
        bind(listener_, reinterpret_cast<sockaddr*>(&where), sizeof where);
        listen(listener_, 1);
        getsockname(listener_, reinterpret_cast<sockaddr*>(&where), &length);
        client_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        connect(client_, reinterpret_cast<sockaddr*>(&where), sizeof where);
        int server = accept(listener_, nullptr, nullptr);
        NoDelay(client_);
        NoDelay(server);
        if (ownProcess) {
            child_ = fork();
            if (child_ == 0) {
                close(client_);
                Serve(server);
                _exit(0);
            }
            close(server);
        } else {
            thread_ = std::thread([this, server] { Serve(server); });
        }
    }
    ~RawPeer() {
        shutdown(client_, SHUT_RDWR);
        if (thread_.joinable()) {
            thread_.join();
        }
        if (child_ > 0) {
            waitpid(child_, nullptr, 0);
        }
        close(client_);
        close(listener_);
    }
    bool RoundTrip(const std::string& request, std::string& reply) {
        return SendAll(client_, request) && ReceiveAll(client_, reply, reply_.size());
    }

  private:
    void Serve(int server) {
        std::string request;
        while (ReceiveAll(server, request, requestSize_) && SendAll(server, reply_)) {
        }
        close(server);
    }

    std::size_t requestSize_;
    std::string reply_;
    int listener_ = -1;
    int client_ = -1;
    pid_t child_ = -1;
    std::thread thread_;
};

struct World {
    std::unique_ptr<testing::UpsSimServer> server;
    std::unique_ptr<testing::Installation> install;
    std::unique_ptr<ClientRuntime> app;
    std::unique_ptr<RawPeer> rawThread;
    std::unique_ptr<RawPeer> rawProcess;
    std::unique_ptr<ServerLink> tcpLink;
    std::unique_ptr<ServerLink> spxLink;
    std::unique_ptr<ServerLink> rpcLink;
    std::unique_ptr<ServerLink> pipeLink;
    testing::WireConnection wire;
    std::string request;  // the text NrvGet(210) sends
    std::string reply;    // and the server's answer
};

World* gWorld = nullptr;

std::string OpenLink(std::unique_ptr<ServerLink>& slot, std::unique_ptr<ServerLink> link,
                     const char* kind) {
    if (int32_t result = link->Open(); result != 0) {
        return std::string(kind) + " link: " + std::to_string(result);
    }
    if (link->LinkState() != kLinkCommunicating) {
        return std::string(kind) + " link does not communicate";
    }
    slot = std::move(link);
    return {};
}

std::string SetUpWorld(World& world) {
    // First: the server shares its Root, where the pipes, the RPC endpoint and the named
    // events live.
    testing::InstallationOptions options;
    options.kestrelIni.reset();  // written once the server's ports are known
    world.install = std::make_unique<testing::Installation>(options);

    testing::UpsSimConfig config;
    config.child = true;  // a server process of its own, as in use
    config.computerName = kServerComputer;
    config.spx = true;
    config.rpc = true;
    config.pipes = true;
    world.server = std::make_unique<testing::UpsSimServer>(config);
    std::string error = world.server->Start();
    if (!error.empty()) {
        return "upssim: " + error;
    }
    Message get(message_type::kGet);
    if (get.AddItem(std::make_unique<MessageItem>(message_type::kGet, kStatusWord, "")) != 0) {
        return "the request cannot be built";
    }
    world.request = WrenCodec::EncodeText(get);
    if (!world.wire.Connect(world.server->command_port())) {
        return "no connection to upssim";
    }
    NoDelay(world.wire.fd());
    world.reply = world.wire.Exchange(world.request);
    if (world.reply.empty()) {
        return "no reply from upssim";
    }
    // Before the client starts its threads: one of the peers forks.
    world.rawThread = std::make_unique<RawPeer>(world.request.size(), world.reply, false);
    world.rawProcess = std::make_unique<RawPeer>(world.request.size(), world.reply, true);

    // The client's finders look over TCP only; the links below are made by hand.
    testing::WriteFile(
        world.install->ServerFile("KESTREL.INI"),
        "[NetWork]\nNETTCPSOCKETADDRESSPOLL=" + std::to_string(world.server->command_port()) +
            "\nNETTCPSOCKETADDRESSALERT=" + std::to_string(world.server->alert_port()) +
            "\nNETTCPSOCKETADDRESSBINDERY=" + std::to_string(world.server->udp_port()) +
            "\nNETSPXSOCKETADDRESSPOLL=" + std::to_string(world.server->spx_command_port()) +
            "\nNETSPXSOCKETADDRESSALERT=" + std::to_string(world.server->spx_alert_port()) +
            "\nNETSPXSOCKETADDRESSBINDERY=" + std::to_string(world.server->ipx_port()) +
            "\n[Communication]\nRpc=No\nIpxSpx=No\n");
    testing::WriteFile(world.install->Root() + "/unc/" + kHost + "/KESTREL/KESTREL.INI", "");

    if (int32_t result = InitClient(kHost); result != 0) {
        return "InitClient: " + std::to_string(result);
    }
    world.app = std::make_unique<ClientRuntime>();
    world.app->Run(0, nullptr);
    if (int32_t result = world.app->Set(7037, kHost); result != 0) {
        return "ClientApp attach: " + std::to_string(result);
    }
    // Nothing registered at the links: no poll runs between the requests.
    error = OpenLink(world.tcpLink, std::make_unique<FinalLink<TcpLink>>(nullptr, kHost), "TCP");
    if (error.empty()) {
        error = OpenLink(world.spxLink,
                         std::make_unique<FinalLink<SpxLink>>(nullptr, kHost, kServerIpxAddress),
                         "SPX");
    }
    if (error.empty()) {
        error =
            OpenLink(world.rpcLink, std::make_unique<FinalLink<RpcLink>>(nullptr, kHost), "RPC");
    }
    if (error.empty()) {
        error =
            OpenLink(world.pipeLink,
                     std::make_unique<FinalLink<NamedPipeLink>>(nullptr, kServerComputer), "pipe");
    }
    return error;
}

bool RawThread() {
    static thread_local std::string reply;
    return gWorld->rawThread->RoundTrip(gWorld->request, reply);
}

bool RawProcess() {
    static thread_local std::string reply;
    return gWorld->rawProcess->RoundTrip(gWorld->request, reply);
}

// Plain send and receive, as the raw peers: the figure is the server's share alone.
bool RawToServer() {
    static thread_local std::string reply;
    return SendAll(gWorld->wire.fd(), gWorld->request) &&
           ReceiveAll(gWorld->wire.fd(), reply, gWorld->reply.size());
}

bool LibraryGet() {
    char value[WREN32_VALUE_MAX];
    return NrvGet(kStatusWord, value) == 0;
}

bool AppGet() {
    std::string value;
    return gWorld->app->Get(kStatusWord, value) == 0;
}

bool LinkGet(ServerLink& link) {
    std::string value;
    return link.Get(kStatusWord, value) == 0;
}
bool TcpLinkGet() {
    return LinkGet(*gWorld->tcpLink);
}
bool SpxLinkGet() {
    return LinkGet(*gWorld->spxLink);
}
bool RpcLinkGet() {
    return LinkGet(*gWorld->rpcLink);
}
bool PipeLinkGet() {
    return LinkGet(*gWorld->pipeLink);
}

template <bool (*Call)()>
void BM_One(benchmark::State& state) {
    for (auto _ : state) {
        if (!Call()) {
            state.SkipWithError("the request failed");
            break;
        }
    }
}
BENCHMARK_TEMPLATE(BM_One, RawThread)->Name("BM_RawLoopbackThread")->UseRealTime();
BENCHMARK_TEMPLATE(BM_One, RawProcess)->Name("BM_RawLoopbackProcess")->UseRealTime();
BENCHMARK_TEMPLATE(BM_One, RawToServer)->Name("BM_RawToUpssim")->UseRealTime();
BENCHMARK_TEMPLATE(BM_One, LibraryGet)->Name("BM_NrvGet")->UseRealTime();
BENCHMARK_TEMPLATE(BM_One, AppGet)->Name("BM_ClientAppGet")->UseRealTime();
BENCHMARK_TEMPLATE(BM_One, TcpLinkGet)->Name("BM_TcpLinkGet")->UseRealTime();
BENCHMARK_TEMPLATE(BM_One, SpxLinkGet)->Name("BM_SpxLinkGet")->UseRealTime();
BENCHMARK_TEMPLATE(BM_One, RpcLinkGet)->Name("BM_RpcLinkGet")->UseRealTime();
BENCHMARK_TEMPLATE(BM_One, PipeLinkGet)->Name("BM_PipeLinkGet")->UseRealTime();

// Hears a finder's first host.
class FoundSignal : public Observable {
  public:
    int32_t Notify(AttributeUpdate* update) override {
        if (update != nullptr && update->Code() == kFinderHostFound) {
            std::lock_guard lock(mutex_);
            found_ = true;
            changed_.notify_all();
        }
        return 0;
    }
    bool Wait(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [this] { return found_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool found_ = false;
};

// Discovery: a new finder started until it lists the server, the first query of its first
// pass going out at once. The stop (and the rest of the pass, which waits for more answers)
// is not timed.
template <class Finder>
void BM_FirstHostFound(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        FoundSignal found;
        auto finder = std::make_unique<Finder>();
        if (finder->Register(kFinderHostFound, &found) != 0) {
            state.SkipWithError("the finder takes no observer");
            break;
        }
        auto start = Clock::now();
        bool listed = finder->Start() == 0 && found.Wait(std::chrono::seconds(5));
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        (void)finder->Stop();
        (void)finder->Unregister(kFinderHostFound, &found);
        if (!listed) {
            state.SkipWithError("the server was not found");
            break;
        }
    }
}
// A fixed count: what is timed is a small part of each iteration, so a count set by the
// time would make thousands of starts and stops.
BENCHMARK_TEMPLATE(BM_FirstHostFound, TcpFinder)
    ->Name("BM_TcpFinderFirstHost")
    ->UseManualTime()
    ->Iterations(20);
BENCHMARK_TEMPLATE(BM_FirstHostFound, IpxFinder)
    ->Name("BM_IpxFinderFirstHost")
    ->UseManualTime()
    ->Iterations(20);
BENCHMARK_TEMPLATE(BM_FirstHostFound, RpcFinder)
    ->Name("BM_RpcFinderFirstHost")
    ->UseManualTime()
    ->Iterations(20);
BENCHMARK_TEMPLATE(BM_FirstHostFound, NamedPipeFinder)
    ->Name("BM_PipeFinderFirstHost")
    ->UseManualTime()
    ->Iterations(20);

double Median(std::vector<double>& samples) {
    if (samples.empty()) {
        return 0;
    }
    auto middle = samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 2);
    std::nth_element(samples.begin(), middle, samples.end());
    return *middle;
}

// Each iteration: a short run of each, the order turning, every call timed on its own. Runs
// rather than single calls: a peer that has just slept wakes slowly, and that is not the cost
// of a request.
void BM_Interleaved(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    struct Kind {
        const char* name;
        bool (*call)();
    };
    constexpr std::array<Kind, 9> kinds = {{{"raw_thread", RawThread},
                                            {"raw", RawProcess},
                                            {"upssim", RawToServer},
                                            {"nrvget", LibraryGet},
                                            {"appget", AppGet},
                                            {"tcp", TcpLinkGet},
                                            {"spx", SpxLinkGet},
                                            {"rpc", RpcLinkGet},
                                            {"pipe", PipeLinkGet}}};
    constexpr std::size_t kTcpLink = 5;
    constexpr int kRun = 20;
    std::array<std::vector<double>, kinds.size()> samples;
    std::size_t turn = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            std::size_t which = (turn + i) % kinds.size();
            for (int n = 0; n < kRun; ++n) {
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
    // Medians in microseconds; "_x": to the raw round trip between two processes; "_tcp": the
    // other links' to the TCP link's.
    double raw = Median(samples[1]);
    double tcp = Median(samples[kTcpLink]);
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        double median = Median(samples[i]);
        state.counters[std::string(kinds[i].name) + "_us"] = median;
        if (i != 1 && raw > 0) {
            state.counters[std::string(kinds[i].name) + "_x"] = median / raw;
        }
        if (i > kTcpLink && tcp > 0) {
            state.counters[std::string(kinds[i].name) + "_tcp"] = median / tcp;
        }
    }
}
BENCHMARK(BM_Interleaved)->UseRealTime()->MinTime(2.0);

}  // namespace
}  // namespace kestrel

int main(int argc, char** argv) {
    // Every thread and process of the run on one processor (the children inherit it): where the
    // peers would run otherwise decides the figures, since a wake-up on another processor of a
    // virtual machine costs tens of microseconds. The library's own pinning is left off.
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &allowed)) {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(cpu, &one);
                sched_setaffinity(0, sizeof one, &one);
                break;
            }
        }
    }
    // A private world, as every test program has.
    const std::string& root = kestrel::testing::TestRoot();
    setenv("KESTREL_ROOT", root.c_str(), 1);
    setenv("KESTREL_PLATFORM", (root + "/platform.ini").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("XDG_STATE_HOME", (root + "/state").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
    setenv("KESTREL_BROADCASTTARGETS", "127.255.255.255", 0);
    setenv("KESTREL_PINTHREADS", "0", 0);
    setenv("KESTREL_IPXEMULATION", "on", 1);  // the SPX link's, and the server's

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    auto world = std::make_unique<kestrel::World>();
    std::string error = kestrel::SetUpWorld(*world);
    if (!error.empty()) {
        std::fprintf(stderr, "roundtrip_bench: %s\n", error.c_str());
        return 1;
    }
    kestrel::gWorld = world.get();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The links' threads end before the server goes.
    world->tcpLink.reset();
    world->spxLink.reset();
    world->rpcLink.reset();
    world->pipeLink.reset();
    world->app->Shutdown();
    kestrel::gWorld = nullptr;
    return 0;
}
