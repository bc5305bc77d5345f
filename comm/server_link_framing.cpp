// Reading length-prefixed messages off a channel, and finding the next one after a bad one.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <optional>

#include "comm/server_link.h"
#include "comm/server_link_internal.h"
#include "foundation/status.h"

namespace kestrel {
namespace {

using Clock = server_link_internal::Clock;
using server_link_internal::MillisecondsUntil;

// The most digits a length prefix has (65534), and the fewest a sender writes.
constexpr std::size_t kMaxPrefixDigits = 5;
constexpr std::size_t kMinPrefixDigits = 3;
// The longest single wait while the rest of a message is awaited: keeps a stopping link quick.
constexpr int32_t kRestSliceMs = 250;

enum class Frame { kWhole, kNeedMore, kBad };

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Looks at a message starting at data[0]: its length prefix (`total`, 0 while unknown) and,
// once it is all there, its end. A message always ends with the "|" of its last field: one
// that does not was framed by a wrong prefix. `strict` asks for the sender's three digits at
// least, where a message start is sought among other bytes.
Frame CheckFrame(std::string_view data, bool strict, std::size_t& total) {
    total = 0;
    std::size_t bar = data.substr(0, kMaxPrefixDigits + 1).find('|');
    std::size_t digits =
        bar == std::string_view::npos ? std::min(data.size(), kMaxPrefixDigits + 1) : bar;
    for (std::size_t i = 0; i < digits; ++i) {
        if (!IsDigit(data[i])) {
            return Frame::kBad;
        }
    }
    if (bar == std::string_view::npos) {
        return data.size() > kMaxPrefixDigits ? Frame::kBad : Frame::kNeedMore;
    }
    if (bar == 0 || (strict && bar < kMinPrefixDigits)) {
        return Frame::kBad;
    }
    uint32_t announced = 0;
    std::from_chars(data.data(), data.data() + bar, announced);
    if (announced > MessageBuffer::kMaxMessage || announced <= bar) {
        return Frame::kBad;
    }
    total = announced;
    if (data.size() < total) {
        return Frame::kNeedMore;
    }
    return data[total - 1] == '|' ? Frame::kWhole : Frame::kBad;
}

// After a bad message start: drops the bytes up to the next place where a message may begin
// (or all of them), so that the stream is read in step again from there.
void SkipToNextFrame(MessageBuffer& buffer) {
    buffer.resyncing = true;
    std::string_view data = buffer.pending;
    std::size_t total = 0;
    for (std::size_t at = 1; at < data.size(); ++at) {
        if (IsDigit(data[at]) && CheckFrame(data.substr(at), true, total) != Frame::kBad) {
            buffer.pending.erase(0, at);
            return;
        }
    }
    buffer.pending.clear();
}

}  // namespace

Status ServerLink::ReadMessage(Endpoint* channel, MessageBuffer& buffer, std::string& text) {
    return ReadFramed(channel, buffer, text, -1);
}

Status ServerLink::ReadFramed(Endpoint* channel, MessageBuffer& buffer, std::string& text,
                              int32_t firstWaitMs) {
    text.clear();
    if (channel == nullptr) {
        return Status::kReadFailed;
    }
    std::string& data = buffer.pending;
    auto fail = [&buffer] {
        SkipToNextFrame(buffer);
        return Status::kReadFailed;
    };
    // Once the first bytes are in, the rest has a deadline. It is read from the clock only when
    // a wait for the rest comes, so a message that arrives whole costs no clock read.
    bool started = !data.empty();
    std::optional<Clock::time_point> deadline;
    for (;;) {
        std::size_t total = 0;
        Frame frame = CheckFrame(data, buffer.resyncing, total);
        if (frame == Frame::kBad) {
            return fail();
        }
        if (frame == Frame::kWhole) {
            text.assign(data, 0, total);
            data.erase(0, total);
            buffer.resyncing = false;
            return Status::kOk;
        }
        int32_t wait = firstWaitMs;
        if (started) {
            if (!deadline) {
                int64_t rest = restWaitMs_;
                if (firstWaitMs >= 0) {
                    rest = std::max<int64_t>(std::min<int64_t>(rest, firstWaitMs), 0);
                }
                deadline = Clock::now() + std::chrono::milliseconds(rest);
            }
            int64_t left = MillisecondsUntil(*deadline);
            if (left <= 0 || pollWait_.IsSet() != 0) {
                return fail();
            }
            wait = static_cast<int32_t>(std::min<int64_t>(left, kRestSliceMs));
        }
        // One read takes whatever has come, whole replies at once; what follows the message
        // stays for the next read.
        std::size_t want = std::max(total > data.size() ? total - data.size() : 0,
                                    MessageBuffer::kInitialCapacity);
        want = std::min<std::size_t>(want, UINT16_MAX);
        if (buffer.receiveSize < want) {
            buffer.receive = std::make_unique_for_overwrite<char[]>(want);
            buffer.receiveSize = want;
        }
        uint16_t length = static_cast<uint16_t>(want);
        Status result = channel->Read(buffer.receive.get(), length, wait);
        if (result != Status::kOk) {
            data.clear();
            buffer.resyncing = false;
            return result;
        }
        std::string_view got(buffer.receive.get(), std::min<std::size_t>(length, want));
        if (data.empty() && CheckFrame(got, buffer.resyncing, total) == Frame::kWhole &&
            total == got.size()) {
            // The usual reply: one read, exactly one message. It goes out without a stop in
            // `pending`.
            text.assign(got);
            buffer.resyncing = false;
            return Status::kOk;
        }
        data.append(got);
        if (length == 0) {
            if (!started) {
                // Nothing arrived at all: an empty read, not a failure.
                return Status::kOk;
            }
            continue;
        }
        started = true;
    }
}

}  // namespace kestrel
