// DecodeNew of any text: no crash, no leak, no read past the text. A message it accepts holds
// no separator in its texts, so encoding it again and decoding that gives the same items.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "comm/message.h"
#include "comm/wren_codec.h"

using kestrel::AttributeValue;
using kestrel::Message;
using kestrel::MessageItem;
using kestrel::WrenCodec;

namespace {

bool SameText(const char* a, const char* b) {
    return std::strcmp(a != nullptr ? a : "", b != nullptr ? b : "") == 0;
}

bool SameItems(Message& a, Message& b) {
    if (a.ItemCount() != b.ItemCount() || a.Type() != b.Type()) {
        return false;
    }
    MessageItem* y = b.FirstItem();
    for (MessageItem* x = a.FirstItem(); x != nullptr; x = a.NextItem(), y = b.NextItem()) {
        if (x->Code() != y->Code() || x->Type() != y->Type() || !SameText(x->Value(), y->Value()) ||
            x->SubValues().Count() != y->SubValues().Count()) {
            return false;
        }
        AttributeValue* ys = y->FirstSubValue();
        for (AttributeValue* xs = x->FirstSubValue(); xs != nullptr;
             xs = x->NextSubValue(), ys = y->NextSubValue()) {
            if (xs->Code() != ys->Code() || !SameText(xs->Text(), ys->Text())) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static WrenCodec codec;
    std::unique_ptr<Message> message =
        codec.DecodeNew(std::string_view(reinterpret_cast<const char*>(data), size));
    if (message == nullptr) {
        return 0;
    }
    std::unique_ptr<Message> again = codec.DecodeNew(WrenCodec::EncodeText(*message));
    if (again == nullptr || !SameItems(*message, *again)) {
        std::abort();
    }
    return 0;
}
