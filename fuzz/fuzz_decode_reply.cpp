// DecodeReply of any text into a message of a few items: no crash, no leak, no read past the
// text, only 0 or 5, and the message keeps its items.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "comm/message.h"
#include "comm/wren_codec.h"

using kestrel::Message;
using kestrel::MessageItem;
using kestrel::Transaction;
using kestrel::WrenCodec;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static WrenCodec codec;
    Message message(0);
    for (int32_t code : {207, 210, 2011, 6101}) {
        // Items of the message's own type are always taken.
        (void)message.AddItem(
            std::make_unique<MessageItem>(0, code, static_cast<const char*>(nullptr)));
    }
    auto owned = std::make_unique<Transaction>(Transaction::kId, 0);
    Transaction* transaction = owned.get();
    message.AddTransaction(std::move(owned));
    transaction->SetReply(std::string(reinterpret_cast<const char*>(data), size));
    codec.SetCurrent(&message);
    kestrel::Status result = codec.DecodeReply(transaction);
    codec.SetCurrent(nullptr);
    if ((result != kestrel::Status::kOk && result != kestrel::Status::kBadHeader) ||
        message.ItemCount() != 4) {
        std::abort();
    }
    return 0;
}
