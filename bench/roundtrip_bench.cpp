// The cost of one request to the simulated server over loopback, next to its physical limit: a
// raw request/reply of the same sizes over the same kind of socket with a peer that answers at
// once, in a process of its own (and, for scale, on a thread of this one). Also the same request
// written by hand to upssim (the server's own share), one NrvGet through libwren32.so and one
// Get through a ClientApp of this program. And one Get through a link of each kind straight to
// the same server: TCP and SPX over the IPX emulation (next to raw TCP of their sizes), local
// RPC (next to a raw Unix stream) and named pipes (next to raw sequenced packets); how long a
// value the server pushes takes to reach an observer of each link; and, for discovery, how long
// a new finder of each kind takes to list the server. For the named-pipe and RPC links also
// their requests written by hand to the server's pipe and RPC endpoint: the server's share,
// which the raw peers do not have ("_upssim_own": the link beside it).
//
// BM_Interleaved runs them in turn, a short run of each per iteration, so that the figures share
// the machine's moments; its counters are the medians in microseconds and each one's ratio to
// the raw round trip of its own socket kind. Everything runs on one processor. The machine may
// be shared: compare figures of one run only.
//
//   build/main/bench/roundtrip_bench [--benchmark_min_time=3] [--brief]
//
// --brief runs everything once, shortly (scripts/test does, so that the program cannot rot).
#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "bench/bench_setup.h"
#include "bench/raw_peer.h"
#include "comm/attribute_codes.h"
#include "comm/client_app.h"
#include "comm/ipx_finder.h"
#include "comm/message.h"
#include "comm/named_pipe_finder.h"
#include "comm/named_pipe_link.h"
#include "comm/rpc_endpoint.h"
#include "comm/rpc_finder.h"
#include "comm/rpc_link.h"
#include "comm/spx_link.h"
#include "comm/tcp_finder.h"
#include "comm/tcp_link.h"
#include "comm/wren_codec.h"
#include "platform/lan/named_pipe.h"
#include "platform/rpc/kestrel_rpc.h"
#include "platform/rpc/local_rpc.h"
#include "tests/support/installation.h"
#include "tests/support/test_root.h"
#include "tests/support/upssim_harness.h"
#include "wren32/wren32.h"

// Every allocation of the process is counted, the library's included: a request's cost.
namespace {
std::atomic<uint64_t> gAllocations{0};
}  // namespace

[[gnu::noinline]] void* operator new(std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(size != 0 ? size : 1)) {
        return memory;
    }
    throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new[](std::size_t size) {
    return ::operator new(size);
}
[[gnu::noinline]] void operator delete(void* memory) noexcept {
    std::free(memory);
}
[[gnu::noinline]] void operator delete[](void* memory) noexcept {
    std::free(memory);
}
[[gnu::noinline]] void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
[[gnu::noinline]] void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}

namespace kestrel {
namespace {

constexpr const char* kHost = "localhost";
// The server's node over the emulation: 127.0.0.1 on network 1.
constexpr const char* kServerIpxAddress = "00000001:00007f000001";
constexpr const char* kServerComputer = "SIMSERVER1";

using bench::RawKind;
using bench::RawPeer;

// Set by --brief: every benchmark once, shortly.
bool gBrief = false;

struct World {
    std::unique_ptr<testing::UpsSimServer> server;
    std::unique_ptr<testing::Installation> install;
    std::unique_ptr<ClientRuntime> app;
    std::unique_ptr<RawPeer> rawThread;
    std::unique_ptr<RawPeer> rawProcess;
    std::unique_ptr<RawPeer> rawSpx;   // TCP, with the sizes of the SPX link's packets
    std::unique_ptr<RawPeer> rawRpc;   // Unix stream, with the sizes of the RPC link's calls
    std::unique_ptr<RawPeer> rawPipe;  // sequenced packets, with the pipe link's sizes
    std::unique_ptr<ServerLink> tcpLink;
    std::unique_ptr<ServerLink> spxLink;
    std::unique_ptr<ServerLink> rpcLink;
    std::unique_ptr<ServerLink> pipeLink;
    testing::WireConnection wire;
    platform::UniqueFd pipeWire;   // the server's command pipe, written by hand
    platform::UniqueFd rpcWire;    // the server's RPC endpoint, written by hand
    std::string rpcWireRequest;    // the calls of one RPC link request, as they go
    std::size_t rpcWireReply = 0;  // and the length of the server's two replies
    std::string request;           // the text NrvGet(210) sends
    std::string reply;             // and the server's answer
    std::string spxRequest, spxReply, rpcRequest, rpcReply;  // stand-ins of those sizes
};

World* gWorld = nullptr;

// The links whose pushes are timed.
struct ServerLinks {
    ServerLink* tcp = nullptr;
    ServerLink* spx = nullptr;
    ServerLink* rpc = nullptr;
};
ServerLinks gLinks;

std::string OpenLink(std::unique_ptr<ServerLink>& slot, std::unique_ptr<ServerLink> link,
                     const char* kind) {
    if (Status result = link->Open(); result != Status::kOk) {
        return std::string(kind) + " link: " + std::to_string(Code(result));
    }
    if (link->LinkState() != kLinkCommunicating) {
        return std::string(kind) + " link does not communicate";
    }
    slot = std::move(link);
    return {};
}

// A connection of its own to the server's RPC endpoint, and the bytes of the two calls that
// one request of the RPC link makes (queue the request, fetch its response), for the client
// name of this process, which the RPC link has opened with the server.
std::string OpenRpcWire(World& world) {
    namespace rpc = platform::kestrel_rpc;
    std::string client = RpcBinding::ClientNameFor(static_cast<int32_t>(getpid()));
    std::vector<platform::RpcCallSpec> calls = {
        {rpc::kSendRequest, {client.c_str(), world.request.c_str()}},
        {rpc::kReceiveResponse, {client.c_str()}}};
    for (const platform::RpcCallSpec& call : calls) {
        platform::rpc_wire::AppendCall(world.rpcWireRequest, rpc::kInterface, call);
    }
    std::string path = platform::RpcDirectory() + "/" + rpc::kEndpoint;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        return "the RPC endpoint's path is too long";
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    world.rpcWire.Reset(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!world.rpcWire.Valid() ||
        connect(world.rpcWire.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) !=
            0) {
        return "no connection to the server's RPC endpoint";
    }
    // The replies' length, from a first exchange: the same calls get replies as long.
    if (!bench::SendAll(world.rpcWire.Get(), world.rpcWireRequest)) {
        return "the RPC calls cannot be sent";
    }
    std::string input;
    std::size_t at = 0;
    for (std::size_t replies = 0; replies < calls.size();) {
        platform::RpcOutcome outcome;
        std::size_t used = 0;
        platform::rpc_wire::Parse parsed =
            platform::rpc_wire::ParseReply(std::string_view(input).substr(at), used, outcome);
        if (parsed == platform::rpc_wire::Parse::kWhole) {
            if (outcome.exception != 0) {
                return "the server refused a hand-written RPC call";
            }
            at += used;
            ++replies;
            continue;
        }
        char chunk[4096];
        ssize_t got = parsed == platform::rpc_wire::Parse::kNeedMore
                          ? recv(world.rpcWire.Get(), chunk, sizeof chunk, 0)
                          : -1;
        if (got <= 0) {
            return "no reply to the hand-written RPC calls";
        }
        input.append(chunk, static_cast<std::size_t>(got));
    }
    world.rpcWireReply = at;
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
    bench::NoDelay(world.wire.fd());
    world.reply = world.wire.Exchange(world.request);
    if (world.reply.empty()) {
        return "no reply from upssim";
    }
    // Before the client starts its threads: the peers fork.
    world.rawThread =
        std::make_unique<RawPeer>(RawKind::kTcp, world.request.size(), world.reply, false);
    world.rawProcess =
        std::make_unique<RawPeer>(RawKind::kTcp, world.request.size(), world.reply, true);
    world.spxRequest.assign(bench::SpxRequestBytes(world.request), 'x');
    world.spxReply.assign(4 + world.reply.size(), 'x');
    world.rawSpx =
        std::make_unique<RawPeer>(RawKind::kTcp, world.spxRequest.size(), world.spxReply, true);
    std::size_t clientName = RpcBinding::ClientNameFor(static_cast<int32_t>(getpid())).size();
    world.rpcRequest.assign(bench::RpcRequestBytes(clientName, world.request.size()), 'x');
    world.rpcReply.assign(bench::RpcReplyBytes(world.reply.size()), 'x');
    world.rawRpc = std::make_unique<RawPeer>(RawKind::kUnixStream, world.rpcRequest.size(),
                                             world.rpcReply, true);
    world.rawPipe =
        std::make_unique<RawPeer>(RawKind::kSeqPacket, world.request.size(), world.reply, true);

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
    if (Status result = world.app->Run(0, nullptr); result != Status::kOk) {
        return "ClientRuntime::Run: " + std::to_string(Code(result));
    }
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
    if (error.empty() &&
        platform::OpenPipe(std::string("\\\\") + kServerComputer + "\\PIPE\\SERVRCON",
                           world.pipeWire) != 0) {
        error = "the server's command pipe cannot be opened";
    }
    if (error.empty()) {
        error = OpenRpcWire(world);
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

bool RawSpx() {
    static thread_local std::string reply;
    return gWorld->rawSpx->RoundTrip(gWorld->spxRequest, reply);
}

bool RawRpc() {
    static thread_local std::string reply;
    return gWorld->rawRpc->RoundTrip(gWorld->rpcRequest, reply);
}

bool RawPipe() {
    static thread_local std::string reply;
    return gWorld->rawPipe->RoundTrip(gWorld->request, reply);
}

// Plain send and receive, as the raw peers: the figure is the server's share alone.
bool RawToServer() {
    static thread_local std::string reply;
    return bench::SendAll(gWorld->wire.fd(), gWorld->request) &&
           bench::ReceiveAll(gWorld->wire.fd(), reply, gWorld->reply.size());
}

// The same over the server's command pipe: the server's share of a named-pipe request.
bool RawPipeToServer() {
    static thread_local std::string reply(8192, '\0');
    std::size_t got = 0;
    return platform::PipeWrite(gWorld->pipeWire.Get(), gWorld->request.data(),
                               gWorld->request.size()) == 0 &&
           platform::PipeReceive(gWorld->pipeWire.Get(), reply.data(), reply.size(), got, true) ==
               0 &&
           got > 0;
}

// The same over the server's RPC endpoint: the server's share of an RPC link request.
bool RawRpcToServer() {
    static thread_local std::string reply;
    return bench::SendAll(gWorld->rpcWire.Get(), gWorld->rpcWireRequest) &&
           bench::ReceiveAll(gWorld->rpcWire.Get(), reply, gWorld->rpcWireReply);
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
    uint64_t allocations = gAllocations.load(std::memory_order_relaxed);
    for (auto _ : state) {
        if (!Call()) {
            state.SkipWithError("the request failed");
            break;
        }
    }
    // The whole process's, the client's threads included: between requests they are idle.
    allocations = gAllocations.load(std::memory_order_relaxed) - allocations;
    if (state.iterations() > 0) {
        state.counters["allocs_per_call"] =
            static_cast<double>(allocations) / static_cast<double>(state.iterations());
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
    // Each with the raw round trip it is measured against (its own index: none).
    struct Entry {
        Kind kind;
        std::size_t against;
    };
    constexpr std::size_t kRaw = 1, kRawSpx = 6, kRawRpc = 8, kRawPipe = 10, kUpssim = 2;
    constexpr std::array<Entry, 14> kinds = {{{{"raw_thread", RawThread}, kRaw},
                                              {{"raw", RawProcess}, kRaw},
                                              {{"upssim", RawToServer}, kRaw},
                                              {{"nrvget", LibraryGet}, kRaw},
                                              {{"appget", AppGet}, kRaw},
                                              {{"tcp", TcpLinkGet}, kRaw},
                                              {{"raw_spx", RawSpx}, kRawSpx},
                                              {{"spx", SpxLinkGet}, kRawSpx},
                                              {{"raw_rpc", RawRpc}, kRawRpc},
                                              {{"rpc", RpcLinkGet}, kRawRpc},
                                              {{"raw_pipe", RawPipe}, kRawPipe},
                                              {{"pipe", PipeLinkGet}, kRawPipe},
                                              {{"pipe_upssim", RawPipeToServer}, kRawPipe},
                                              {{"rpc_upssim", RawRpcToServer}, kRawRpc}}};
    constexpr int kRun = 20;
    std::array<std::vector<double>, kinds.size()> samples;
    std::size_t turn = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            std::size_t which = (turn + i) % kinds.size();
            for (int n = 0; n < kRun; ++n) {
                auto start = Clock::now();
                bool ok = kinds[which].kind.call();
                samples[which].push_back(
                    std::chrono::duration<double, std::micro>(Clock::now() - start).count());
                if (!ok) {
                    state.SkipWithError(kinds[which].kind.name);
                    return;
                }
            }
        }
        ++turn;
    }
    // Medians in microseconds; "_x": to the raw round trip of the same socket kind and sizes
    // between two processes; "nrvget_upssim": the client's share beside the server's.
    std::array<double, kinds.size()> medians{};
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        medians[i] = Median(samples[i]);
        state.counters[std::string(kinds[i].kind.name) + "_us"] = medians[i];
    }
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        std::size_t against = kinds[i].against;
        if (against != i && medians[against] > 0) {
            state.counters[std::string(kinds[i].kind.name) + "_x"] = medians[i] / medians[against];
        }
    }
    if (medians[kUpssim] > 0) {
        state.counters["nrvget_upssim"] = medians[3] / medians[kUpssim];
    }
    // The pipe link beside the same request written by hand to the server's pipe.
    constexpr std::size_t kPipe = 11, kPipeUpssim = 12;
    if (medians[kPipeUpssim] > 0) {
        state.counters["pipe_upssim_own"] = medians[kPipe] / medians[kPipeUpssim];
    }
    // And the RPC link beside its calls written by hand to the server's endpoint.
    constexpr std::size_t kRpc = 9, kRpcUpssim = 13;
    if (medians[kRpcUpssim] > 0) {
        state.counters["rpc_upssim_own"] = medians[kRpc] / medians[kRpcUpssim];
    }
}

// Hears one code's updates at a link: each value that arrives, in order.
class PushWatcher : public Observable {
  public:
    explicit PushWatcher(int32_t code) : code_(code) {}
    int32_t Notify(AttributeUpdate* update) override {
        if (update != nullptr && update->Code() == code_ && update->GetValue() != nullptr) {
            std::lock_guard lock(mutex_);
            seen_.emplace_back(update->GetValue(), std::chrono::steady_clock::now());
            changed_.notify_all();
        }
        return 0;
    }
    // When `value` arrived after the first `skip` values; nullopt when it did not in time.
    std::optional<std::chrono::steady_clock::time_point> WaitFor(const std::string& value,
                                                                 std::size_t skip) {
        std::unique_lock lock(mutex_);
        std::optional<std::chrono::steady_clock::time_point> at;
        changed_.wait_for(lock, std::chrono::seconds(10), [&] {
            for (std::size_t i = skip; i < seen_.size(); ++i) {
                if (seen_[i].first == value) {
                    at = seen_[i].second;
                    return true;
                }
            }
            return false;
        });
        return at;
    }
    std::size_t Count() {
        std::lock_guard lock(mutex_);
        return seen_.size();
    }

  private:
    int32_t code_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> seen_;
};

// A value pushed by the server (through its control channel, which is part of the figure) until
// the link's observer has it: two pushes back to back, the time to the first and to the second.
void BM_PushLatency(benchmark::State& state, ServerLink* ServerLinks::*which) {
    using Clock = std::chrono::steady_clock;
    constexpr int32_t kCode = 41;  // a reading no Get of this program asks for
    ServerLink& link = *(gLinks.*which);
    PushWatcher watcher(kCode);
    if (link.Register(kCode, &watcher) != 0) {
        state.SkipWithError("the link takes no observer");
        return;
    }
    std::vector<double> first, second;
    int32_t value = 300;
    for (auto _ : state) {
        std::size_t skip = watcher.Count();
        std::string a = std::to_string(++value), b = std::to_string(++value);
        auto start = Clock::now();
        if (gWorld->server->Control("push 41 " + a) != "ok" ||
            gWorld->server->Control("push 41 " + b) != "ok") {
            state.SkipWithError("the server refused the push");
            break;
        }
        auto gotA = watcher.WaitFor(a, skip);
        auto gotB = watcher.WaitFor(b, skip);
        if (!gotA || !gotB) {
            state.SkipWithError("a pushed value did not arrive");
            break;
        }
        first.push_back(std::chrono::duration<double, std::milli>(*gotA - start).count());
        second.push_back(std::chrono::duration<double, std::milli>(*gotB - start).count());
        state.SetIterationTime(std::chrono::duration<double>(*gotB - start).count());
    }
    (void)link.Unregister(kCode, &watcher);
    state.counters["first_p50_ms"] = Median(first);
    state.counters["second_p50_ms"] = Median(second);
}

}  // namespace
}  // namespace kestrel

int main(int argc, char** argv) {
    kestrel::bench::PinToOneProcessor();
    kestrel::bench::UsePrivateRoot();
    setenv("KESTREL_BROADCASTTARGETS", "127.255.255.255", 0);
    setenv("KESTREL_IPXEMULATION", "on", 1);  // the SPX link's, and the server's

    // Our own flag goes before the library sees the rest.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--brief") == 0) {
            kestrel::gBrief = true;
            for (int k = i; k + 1 < argc; ++k) {
                argv[k] = argv[k + 1];
            }
            --argc;
            break;
        }
    }
    if (kestrel::gBrief) {
        // The single-call benchmarks once each, shortly.
        static char minTime[] = "--benchmark_min_time=0.01";
        static std::vector<char*> args;
        args.assign(argv, argv + argc);
        args.push_back(minTime);
        args.push_back(nullptr);
        argc = static_cast<int>(args.size()) - 1;
        argv = args.data();
    }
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
    kestrel::gLinks = {world->tcpLink.get(), world->spxLink.get(), world->rpcLink.get()};
    using kestrel::ServerLinks;
    const bool brief = kestrel::gBrief;
    // A fixed count for discovery and pushes: what is timed is a small part of each iteration,
    // so a count set by the time would make thousands of starts and stops.
    const int finds = brief ? 1 : 20;
    const int pushes = brief ? 2 : 40;
    benchmark::RegisterBenchmark("BM_TcpFinderFirstHost",
                                 kestrel::BM_FirstHostFound<kestrel::TcpFinder>)
        ->UseManualTime()
        ->Iterations(finds);
    benchmark::RegisterBenchmark("BM_IpxFinderFirstHost",
                                 kestrel::BM_FirstHostFound<kestrel::IpxFinder>)
        ->UseManualTime()
        ->Iterations(finds);
    benchmark::RegisterBenchmark("BM_RpcFinderFirstHost",
                                 kestrel::BM_FirstHostFound<kestrel::RpcFinder>)
        ->UseManualTime()
        ->Iterations(finds);
    benchmark::RegisterBenchmark("BM_PipeFinderFirstHost",
                                 kestrel::BM_FirstHostFound<kestrel::NamedPipeFinder>)
        ->UseManualTime()
        ->Iterations(finds);
    for (auto [name, which] : {std::pair{"BM_TcpPushLatency", &ServerLinks::tcp},
                               std::pair{"BM_SpxPushLatency", &ServerLinks::spx},
                               std::pair{"BM_RpcPushLatency", &ServerLinks::rpc}}) {
        benchmark::RegisterBenchmark(name, kestrel::BM_PushLatency, which)
            ->UseManualTime()
            ->Iterations(pushes);
    }
    benchmark::RegisterBenchmark("BM_Interleaved", kestrel::BM_Interleaved)
        ->UseRealTime()
        ->MinTime(brief ? 0.01 : 2.0);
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
