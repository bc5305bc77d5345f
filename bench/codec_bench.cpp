// The codec's hot paths: the poll message that every link sends every 4 seconds, the decoding of
// its reply, and a pushed alert.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "comm/message.h"
#include "comm/wren_codec.h"

namespace kestrel {
namespace {

// Request and reply are both built from this table, so the two carry the same twenty codes in the
// same order.
constexpr int32_t kPollCodes[] = {2,  6,  8,  9,  11,  12,  13,  14,  15,   16,
                                  17, 18, 24, 41, 134, 201, 202, 210, 1001, 1002};

std::unique_ptr<Message> PollMessage() {
    auto message = std::make_unique<Message>(0);
    for (int32_t code : kPollCodes) {
        // Items of the message's own type are always taken.
        (void)message->AddItem(
            std::make_unique<MessageItem>(0, code, static_cast<const char*>(nullptr)));
    }
    return message;
}

// Values climb in steps of 7 so that no two items match: code 2 gets 100 * 7 = "700", code 6 gets
// "707", and 1002 ends at "833".
std::string PollReply(const Message& request) {
    Message reply(0);
    reply.SetId(request.Id());
    int32_t value = 100;
    for (int32_t code : kPollCodes) {
        // Items of the message's own type are always taken.
        (void)reply.AddItem(
            std::make_unique<MessageItem>(0, code, std::to_string(value++ * 7).c_str()));
    }
    return WrenCodec::EncodeText(reply);
}

void BM_EncodePoll(benchmark::State& state) {
    WrenCodec codec;
    std::unique_ptr<Message> message = PollMessage();
    for (auto _ : state) {
        benchmark::DoNotOptimize(codec.CheckedEncode(message.get()));
    }
    // One item is one whole message, so the rate reads as messages per second, not codes.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncodePoll);

void BM_DecodePollReply(benchmark::State& state) {
    WrenCodec codec;
    std::unique_ptr<Message> message = PollMessage();
    if (codec.Encode(message.get()) != Status::kOk) {
        state.SkipWithError("the poll message does not encode");
        return;
    }
    Transaction* transaction = message->FirstTransaction();
    transaction->SetReply(PollReply(*message));
    codec.SetCurrent(message.get());
    // The reply is built and set once, outside the timing; each pass decodes the same text again
    // through the same transaction.
    for (auto _ : state) {
        benchmark::DoNotOptimize(codec.DecodeReply(transaction));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodePollReply);

void BM_DecodeNewAlert(benchmark::State& state) {
    WrenCodec codec;
    // The leading 036 is the length of the whole text, its own three digits included. Seven header
    // fields come first, then two code~value items; an edit to the text must keep the count right.
    const std::string alert = "036|1|meadow|0|41|0|0|210~9|207~302|";
    for (auto _ : state) {
        benchmark::DoNotOptimize(codec.DecodeNew(alert));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeNewAlert);

void BM_DecodeNewDiscoveryReply(benchmark::State& state) {
    WrenCodec codec;
    // 69 characters, as the prefix says. After the header comes a single field, whose sub-values
    // are parted by tabs instead of bars.
    const std::string reply =
        "069|1|meadow|8|3|0|0|2011\t207~302\t78~Osprey 700\t210~0\t2036~SRV1~SRV1|";
    for (auto _ : state) {
        benchmark::DoNotOptimize(codec.DecodeNew(reply));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeNewDiscoveryReply);

}  // namespace
}  // namespace kestrel
