// The length-prefixed messages of a server link, read off a channel that hands out any bytes in
// pieces of any size: no crash, no leak, no read past the bytes, and
// - every message handed out is whole: its prefix of digits and "|" gives its length, it ends
//   with "|" and is no longer than a message may be, and it stands in the stream after the
//   one before;
// - a stream made of well-formed messages is read back message by message, whatever the
//   pieces.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "comm/endpoint.h"
#include "comm/server_link.h"
#include "comm/wren_codec.h"
#include "foundation/status.h"

using kestrel::Endpoint;
using kestrel::MessageBuffer;
using kestrel::ServerLink;
using kestrel::Status;
using kestrel::WrenCodec;

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Hands out the stream in pieces whose sizes cycle through `pieces`, then reports the close.
class StreamChannel : public Endpoint {
  public:
    StreamChannel(std::string_view stream, std::vector<uint16_t> pieces)
        : stream_(stream), pieces_(std::move(pieces)) {}
    Status PrepareAddress() override { return Status::kOk; }
    Status Open() override { return Status::kOk; }
    Status Write(const char*) override { return Status::kOk; }
    Status Close() override { return Status::kOk; }
    Status Read(char* buffer, uint16_t& length, int32_t) override {
        if (stream_.empty()) {
            length = 0;
            return Status::kPeerClosed;
        }
        std::size_t piece = pieces_[next_++ % pieces_.size()];
        piece = std::min<std::size_t>({piece, length, stream_.size()});
        std::copy_n(stream_.data(), piece, buffer);
        stream_.remove_prefix(piece);
        length = static_cast<uint16_t>(piece);
        return Status::kOk;
    }

  private:
    std::string_view stream_;
    std::vector<uint16_t> pieces_;
    std::size_t next_ = 0;
};

class Link : public ServerLink {
  public:
    Link() : ServerLink(nullptr, "fuzz") {}
    Status Open() override { return Status::kOk; }
    Status OpenChannel(kestrel::ChannelKind) override { return Status::kOk; }
    Status StartPolling() override { return Status::kOk; }
    Status PollCycle() override { return Status::kOk; }
    Status StartAlerts() override { return Status::kOk; }
};

std::vector<std::string> ReadAll(ServerLink& link, std::string_view stream,
                                 const std::vector<uint16_t>& pieces) {
    StreamChannel channel(stream, pieces);
    MessageBuffer buffer;
    std::vector<std::string> messages;
    std::size_t from = 0;
    // Each read takes a message or fails; a failure drops at least one byte, so this ends.
    for (std::size_t reads = 0; reads <= 2 * stream.size() + 2; ++reads) {
        std::string text;
        Status result = link.ReadMessage(&channel, buffer, text);
        if (result == Status::kPeerClosed) {
            return messages;
        }
        if (result != Status::kOk || text.empty()) {
            Check(text.empty());
            continue;
        }
        std::size_t bar = text.find('|');
        Check(bar != std::string::npos && bar > 0 && bar <= 5);
        Check(text.find_first_not_of("0123456789") == bar);
        Check(std::stoul(text.substr(0, bar)) == text.size());
        Check(text.size() <= MessageBuffer::kMaxMessage && text.back() == '|');
        std::size_t at = stream.find(text, from);
        Check(at != std::string_view::npos);
        from = at + text.size();
        messages.push_back(std::move(text));
    }
    std::abort();  // a read that neither took nor dropped anything
}

}  // namespace

// The first two bytes set the piece sizes; the rest is the stream.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 60000) {
        return 0;  // longer lines would make messages longer than a message may be
    }
    static kestrel::FinalLink<Link> link;
    std::vector<uint16_t> pieces = {static_cast<uint16_t>(1 + data[0]),
                                    static_cast<uint16_t>(1 + data[1] * 64)};
    std::string_view stream(reinterpret_cast<const char*>(data) + 2, size - 2);
    (void)ReadAll(link, stream, pieces);

    // The stream's lines as message bodies, framed as a server frames them.
    std::vector<std::string> sent;
    std::string framed;
    std::size_t start = 0;
    while (start < stream.size()) {
        std::size_t end = std::min(stream.find('\n', start), stream.size());
        std::string body = "|" + std::string(stream.substr(start, end - start)) + "|";
        sent.push_back(WrenCodec::WithLengthPrefix(body));
        framed += sent.back();
        start = end + 1;
    }
    Check(ReadAll(link, framed, pieces) == sent);
    return 0;
}
