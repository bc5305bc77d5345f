// Replies to the group reads of records (type 8: an event's record, an event user, a pager
// service, each an item whose values are sub-values), of any text: no crash, no leak, no read
// past the text, only 0 or 5, the message keeps its items, no item holds a sub-value code twice,
// and the values taken, written again as the server would and decoded into a fresh request,
// come back the same: decode(encode(x)) == x.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "comm/message.h"
#include "comm/wren_codec.h"

using kestrel::AttributeValue;
using kestrel::Message;
using kestrel::MessageItem;
using kestrel::ObjectListNode;
using kestrel::Status;
using kestrel::Transaction;
using kestrel::WrenCodec;

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

constexpr int32_t kGroupRead = 8;

// The request as the dialogs make it: one item per record, an empty sub-value per wanted code.
std::unique_ptr<Message> Request() {
    auto message = std::make_unique<Message>(kGroupRead);
    auto record = [&](int32_t code, std::vector<std::pair<int32_t, const char*>> subValues) {
        auto item = std::make_unique<MessageItem>(kGroupRead, code, "");
        for (const auto& [sub, text] : subValues) {
            item->AddSubValue(sub, text);
        }
        Check(message->AddItem(std::move(item)) == 0);
    };
    record(20001, {{10000, ""}, {10001, ""}, {10002, ""}, {10005, ""}});
    record(6101, {{6001, "BOB"}, {6002, ""}, {6003, ""}, {6010, ""}});
    record(10032, {{10030, "Skytel"}, {10031, ""}, {10033, ""}});
    return message;
}

// Decodes `reply` into the message as a link does.
Status Decode(WrenCodec& codec, Message& message, std::string reply) {
    auto owned = std::make_unique<Transaction>(Transaction::kId, kGroupRead);
    Transaction* transaction = owned.get();
    message.AddTransaction(std::move(owned));
    transaction->SetReply(std::move(reply));
    codec.SetCurrent(&message);
    Status result = codec.DecodeReply(transaction);
    codec.SetCurrent(nullptr);
    return result;
}

using Values = std::vector<std::pair<int32_t, std::string>>;

struct Item {
    int32_t code;
    std::string value;
    Values subValues;
    bool operator==(const Item&) const = default;
};

std::vector<Item> ItemsOf(const Message& message) {
    std::vector<Item> items;
    for (MessageItem* item : Elements<MessageItem>(message.Items())) {
        Item& copy = items.emplace_back(Item{item->Code(), item->ValueText(), {}});
        std::set<int32_t> codes;
        for (AttributeValue* value : Elements<AttributeValue>(item->SubValues())) {
            Check(codes.insert(value->Code()).second);
            copy.subValues.emplace_back(value->Code(),
                                        value->Text() != nullptr ? value->Text() : "");
        }
    }
    return items;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static WrenCodec codec;
    std::unique_ptr<Message> message = Request();
    Status result = Decode(codec, *message, std::string(reinterpret_cast<const char*>(data), size));
    Check(result == Status::kOk || result == Status::kBadHeader);
    Check(message->ItemCount() == 3);
    std::vector<Item> taken = ItemsOf(*message);
    if (result != Status::kOk || codec.Encode(message.get()) != Status::kOk) {
        return 0;  // a value with a line break cannot be sent again
    }
    std::string again = message->FirstTransaction()->RequestText();
    std::unique_ptr<Message> fresh = Request();
    Check(Decode(codec, *fresh, again) == Status::kOk);
    Check(ItemsOf(*fresh) == taken);
    Check(fresh->Id() == message->Id() && fresh->Group() == message->Group() &&
          fresh->StatusWord() == message->StatusWord());
    return 0;
}
