// What every reply and alert pays on its way in (the framing of a length-prefixed message off a
// stream that may hand it over in pieces), and what a read of the host list costs (a snapshot
// copies every record) and each host update (the record travels as sub-values).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "comm/endpoint.h"
#include "comm/host_info.h"
#include "comm/server_link.h"
#include "comm/wren_codec.h"
#include "foundation/attribute_update.h"

namespace kestrel {
namespace {

// Hands out the same text over and over, at most `chunk` bytes per read.
class RepeatingChannel : public Endpoint {
  public:
    RepeatingChannel(std::string text, std::size_t chunk) : text_(std::move(text)), chunk_(chunk) {
        SetState(kOpen);
    }
    Status PrepareAddress() override { return Status::kOk; }
    Status Open() override { return Status::kOk; }
    Status Write(const char*) override { return Status::kOk; }
    Status Close() override { return Status::kOk; }
    Status Read(char* buffer, uint16_t& length, int32_t) override {
        std::size_t n = std::min({static_cast<std::size_t>(length), chunk_, text_.size() - at_});
        std::memcpy(buffer, text_.data() + at_, n);
        at_ = (at_ + n) % text_.size();
        length = static_cast<uint16_t>(n);
        return Status::kOk;
    }

  private:
    std::string text_;
    std::size_t chunk_;
    std::size_t at_ = 0;
};

class BenchLink : public ChannelServerLink {
  public:
    BenchLink() : ChannelServerLink(nullptr, "bench") {}
    Status OpenChannel(ChannelKind) override { return Status::kOk; }
};

std::string PollReplyText() {
    std::string body = "|1|meadow|0|17|0|0|";
    for (int32_t code = 200; code < 220; ++code) {
        body += std::to_string(code) + "~" + std::to_string(code * 7) + "|";
    }
    return WrenCodec::WithLengthPrefix(body);
}

// Arg: the most bytes the channel hands over per read (a whole reply, or TCP segments).
void BM_ReadMessage(benchmark::State& state) {
    const std::string reply = PollReplyText();
    RepeatingChannel channel(reply, static_cast<std::size_t>(state.range(0)));
    auto link = std::make_unique<FinalLink<BenchLink>>();
    MessageBuffer buffer;
    std::string text;
    for (auto _ : state) {
        if (link->ReadMessage(&channel, buffer, text) != Status::kOk ||
            text.size() != reply.size()) {
            state.SkipWithError("the message did not come out whole");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(reply.size()));
}
BENCHMARK(BM_ReadMessage)->Arg(4096)->Arg(64)->Arg(7);

HostInfo SampleHost(int i) {
    HostInfo host(("OSPREY" + std::to_string(i)).c_str());
    host.SetMachine("OSPREY");
    host.SetAddress("127.0.0.1");
    host.SetModel("Osprey 1400");
    host.SetStatus("On Line");
    host.SetSeverity("  ");
    host.SetAccess("grant");
    host.SetTransport("TCP");
    return host;
}

// Arg: the number of hosts listed.
void BM_HostListSnapshot(benchmark::State& state) {
    HostList list;
    for (int i = 0; i < state.range(0); ++i) {
        list.Append(new HostInfo(SampleHost(i)));
    }
    for (auto _ : state) {
        std::shared_ptr<HostList> copy = CopyHostList(list);
        benchmark::DoNotOptimize(copy.get());
    }
    list.ClearAndDelete();
}
BENCHMARK(BM_HostListSnapshot)->Arg(1)->Arg(16)->Arg(256);

void BM_HostUpdateRoundTrip(benchmark::State& state) {
    const HostInfo host = SampleHost(1);
    for (auto _ : state) {
        std::unique_ptr<AttributeUpdate> update = MakeHostUpdate(7045, host);
        std::unique_ptr<HostInfo> back = HostFromUpdate(*update);
        benchmark::DoNotOptimize(back.get());
    }
}
BENCHMARK(BM_HostUpdateRoundTrip);

}  // namespace
}  // namespace kestrel
