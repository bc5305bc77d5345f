// The cost of one request to the simulated server over loopback, next to its physical limit: a
// raw TCP request/reply of the same sizes between two threads of this process. Also the same
// request written by hand to upssim (the server's own share), one NrvGet through libwren32.so
// and one Get through a ClientApp of this program.
//
// BM_Interleaved runs the four one after the other in every iteration, so that the figures share
// the machine's moments; its counters are the medians in microseconds and the ratios to the raw
// round trip. The machine may be shared: compare figures of one run only.
//
//   build/main/bench/roundtrip_bench [--benchmark_min_time=3]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "comm/client_app.h"
#include "comm/message.h"
#include "comm/wren_codec.h"
#include "tests/support/installation.h"
#include "tests/support/test_root.h"
#include "tests/support/upssim_harness.h"
#include "wren32/wren32.h"

namespace kestrel {
namespace {

constexpr int32_t kStatusWord = 210;
constexpr const char* kHost = "localhost";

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

// A loopback peer that answers each request of a known size with a fixed reply.
class RawPeer {
  public:
    RawPeer(std::size_t requestSize, std::string reply)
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
        thread_ = std::thread([this, server] {
            std::string request;
            while (ReceiveAll(server, request, requestSize_) && SendAll(server, reply_)) {
            }
            close(server);
        });
    }
    ~RawPeer() {
        shutdown(client_, SHUT_RDWR);
        thread_.join();
        close(client_);
        close(listener_);
    }
    bool RoundTrip(const std::string& request, std::string& reply) {
        return SendAll(client_, request) && ReceiveAll(client_, reply, reply_.size());
    }

  private:
    std::size_t requestSize_;
    std::string reply_;
    int listener_ = -1;
    int client_ = -1;
    std::thread thread_;
};

struct World {
    std::unique_ptr<testing::UpsSimServer> server;
    std::unique_ptr<testing::Installation> install;
    std::unique_ptr<ClientRuntime> app;
    std::unique_ptr<RawPeer> raw;
    testing::WireConnection wire;
    std::string request;  // the text NrvGet(210) sends
    std::string reply;    // and the server's answer
};

World* gWorld = nullptr;

std::string SetUpWorld(World& world) {
    testing::UpsSimConfig config;
    config.child = true;  // a server process of its own, as in use
    world.server = std::make_unique<testing::UpsSimServer>(config);
    std::string error = world.server->Start();
    if (!error.empty()) {
        return "upssim: " + error;
    }
    testing::InstallationOptions options;
    options.kestrelIni = "[NetWork]\nNETTCPSOCKETADDRESSPOLL=" +
                         std::to_string(world.server->command_port()) +
                         "\nNETTCPSOCKETADDRESSALERT=" + std::to_string(world.server->alert_port()) +
                         "\nNETTCPSOCKETADDRESSBINDERY=" + std::to_string(world.server->udp_port()) +
                         "\n[Communication]\nRpc=No\nIpxSpx=No\n";
    world.install = std::make_unique<testing::Installation>(options);
    testing::WriteFile(world.install->Root() + "/unc/" + kHost + "/KESTREL/KESTREL.INI", "");

    if (int32_t result = InitClient(kHost); result != 0) {
        return "InitClient: " + std::to_string(result);
    }
    world.app = std::make_unique<ClientRuntime>();
    world.app->Run(0, nullptr);
    if (int32_t result = world.app->Set(7037, kHost); result != 0) {
        return "ClientApp attach: " + std::to_string(result);
    }

    Message get(message_type::kGet);
    get.AddItem(new MessageItem(message_type::kGet, kStatusWord, ""));
    world.request = WrenCodec::EncodeText(get);
    if (!world.wire.Connect(world.server->command_port())) {
        return "no connection to upssim";
    }
    NoDelay(world.wire.fd());
    world.reply = world.wire.Exchange(world.request);
    if (world.reply.empty()) {
        return "no reply from upssim";
    }
    world.raw = std::make_unique<RawPeer>(world.request.size(), world.reply);
    return {};
}

bool Raw() {
    static thread_local std::string reply;
    return gWorld->raw->RoundTrip(gWorld->request, reply);
}

bool RawToServer() {
    return gWorld->wire.Exchange(gWorld->request).size() == gWorld->reply.size();
}

bool LibraryGet() {
    char value[WREN32_VALUE_MAX];
    return NrvGet(kStatusWord, value) == 0;
}

bool AppGet() {
    std::string value;
    return gWorld->app->Get(kStatusWord, value) == 0;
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
BENCHMARK_TEMPLATE(BM_One, Raw)->Name("BM_RawLoopback")->UseRealTime();
BENCHMARK_TEMPLATE(BM_One, RawToServer)->Name("BM_RawToUpssim")->UseRealTime();
BENCHMARK_TEMPLATE(BM_One, LibraryGet)->Name("BM_NrvGet")->UseRealTime();
BENCHMARK_TEMPLATE(BM_One, AppGet)->Name("BM_ClientAppGet")->UseRealTime();

double Median(std::vector<double>& samples) {
    if (samples.empty()) {
        return 0;
    }
    auto middle = samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 2);
    std::nth_element(samples.begin(), middle, samples.end());
    return *middle;
}

// Each iteration: one of each, the order turning, every one timed on its own.
void BM_Interleaved(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    constexpr std::array<bool (*)(), 4> calls = {Raw, RawToServer, LibraryGet, AppGet};
    std::array<std::vector<double>, 4> samples;
    std::size_t turn = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < calls.size(); ++i) {
            std::size_t which = (turn + i) % calls.size();
            auto start = Clock::now();
            bool ok = calls[which]();
            samples[which].push_back(
                std::chrono::duration<double, std::micro>(Clock::now() - start).count());
            if (!ok) {
                state.SkipWithError("a request failed");
                return;
            }
        }
        ++turn;
    }
    double raw = Median(samples[0]);
    state.counters["raw_us"] = raw;
    state.counters["upssim_us"] = Median(samples[1]);
    state.counters["nrvget_us"] = Median(samples[2]);
    state.counters["appget_us"] = Median(samples[3]);
    if (raw > 0) {
        state.counters["nrvget_x"] = state.counters["nrvget_us"] / raw;
        state.counters["appget_x"] = state.counters["appget_us"] / raw;
        state.counters["upssim_x"] = state.counters["upssim_us"] / raw;
    }
}
BENCHMARK(BM_Interleaved)->UseRealTime()->MinTime(2.0);

}  // namespace
}  // namespace kestrel

int main(int argc, char** argv) {
    // A private world, as every test program has, and threads left where the scheduler puts
    // them (as the tests run): pinning every thread to one processor measures the scheduler.
    const std::string& root = kestrel::testing::TestRoot();
    setenv("KESTREL_ROOT", root.c_str(), 1);
    setenv("KESTREL_PLATFORM", (root + "/platform.ini").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("XDG_STATE_HOME", (root + "/state").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
    setenv("KESTREL_BROADCASTTARGETS", "127.255.255.255", 0);
    setenv("KESTREL_PINTHREADS", "0", 0);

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
    world->app->Shutdown();
    kestrel::gWorld = nullptr;
    return 0;
}
