/*
 * Builds messages, their items and the transactions hanging on both, and moves items in and out of
 * a message. Ids come from two process-wide counters, one for messages and one for items, so a
 * message and an item may carry the same number. Owned objects arrive as unique_ptr or are made
 * here, and go as raw pointers into lists that free only their nodes; the destructors therefore
 * delete the elements with ClearAndDelete. Lookups by code walk on their own, while the First and
 * Next calls share one cursor stored in the object.
 */
#include "foundation/message.h"

#include <atomic>

#include "foundation/status.h"

namespace kestrel {

namespace {

// Messages and items are made on the user-interface, link, alert and finder threads.
std::atomic<int32_t> g_nextMessageId{0};
// Relaxed order is enough: fetch_add alone keeps two threads from drawing the same number, and no
// other data is published through the counter.
std::atomic<int32_t> g_nextItemId{0};

}  // namespace

bool Transaction::IsEqual(const BaseObject* other) const {
    return other != nullptr && other->ClassId() == ClassId() &&
           static_cast<const Transaction*>(other)->id_ == id_;
}

MessagePart::~MessagePart() {
    transactions_.ClearAndDelete();
}

void MessagePart::AddTransaction(std::unique_ptr<Transaction> transaction) {
    if (transaction != nullptr) {
        transactions_.Append(transaction.release());
    }
}

Transaction* MessagePart::FirstTransaction() const {
    return static_cast<Transaction*>(transactions_.First());
}

MessageItem::MessageItem(int32_t type, int32_t code, const char* value)
    : MessagePart(type, g_nextItemId.fetch_add(1, std::memory_order_relaxed)), code_(code) {
    value_.Set(value);
}

MessageItem::MessageItem(int32_t type, int32_t code, std::string_view value)
    : MessagePart(type, g_nextItemId.fetch_add(1, std::memory_order_relaxed)), code_(code) {
    // The std::string overload marks the value present even when the view is empty and keeps
    // embedded NULs; the pointer overload above treats null as absent.
    value_.Set(std::string(value));
}

MessageItem::~MessageItem() {
    subValues_.ClearAndDelete();
}

bool MessageItem::IsEqual(const BaseObject* other) const {
    return other != nullptr && other->ClassId() == ClassId() &&
           static_cast<const MessageItem*>(other)->code_ == code_;
}

void MessageItem::AddSubValue(int32_t code, const char* text) {
    subValues_.Append(new AttributeValue(code, text));
}

void MessageItem::AddSubValue(int32_t code, std::string_view text) {
    subValues_.Append(new AttributeValue(code, std::string(text)));
}

void MessageItem::AppendSubValue(std::unique_ptr<AttributeValue> value) {
    if (value != nullptr) {
        subValues_.Append(value.release());
    }
}

AttributeValue* MessageItem::FindSubValue(int32_t code) const {
    for (AttributeValue* value : Elements<AttributeValue>(subValues_)) {
        if (value->Code() == code) {
            return value;
        }
    }
    return nullptr;
}

AttributeValue* MessageItem::FirstSubValue() {
    subCursor_ = subValues_.Head();
    return subCursor_ != nullptr ? subCursor_->ElementAs<AttributeValue>() : nullptr;
}

AttributeValue* MessageItem::NextSubValue() {
    // A null cursor stays null, so calls after the end, or before FirstSubValue, keep giving null.
    if (subCursor_ != nullptr) {
        subCursor_ = subCursor_->Next();
    }
    return subCursor_ != nullptr ? subCursor_->ElementAs<AttributeValue>() : nullptr;
}

int32_t MessageItem::PeekNextId() {
    // Only a snapshot: another thread may draw this id before the caller makes its item.
    return g_nextItemId.load(std::memory_order_relaxed);
}

Message::Message(int32_t type)
    : MessagePart(type, g_nextMessageId.fetch_add(1, std::memory_order_relaxed)) {}

Message::~Message() {
    items_.ClearAndDelete();
}

bool Message::IsEqual(const BaseObject* other) const {
    return other != nullptr && other->ClassId() == ClassId() &&
           static_cast<const Message*>(other)->id_ == id_;
}

int32_t Message::AddItem(std::unique_ptr<MessageItem>&& item) {
    if (item == nullptr) {
        return status::kItemNotAccepted;
    }
    int32_t itemType = item->Type();
    // A group read (8) takes items of type 8 or 0, for example, while a plain Get message (0)
    // refuses a Set item (1).
    bool accepted = itemType == type_ ||
                    (type_ == message_type::kGroupRead && itemType == message_type::kGet) ||
                    (type_ == message_type::kGroupWrite && itemType == message_type::kSet);
    if (!accepted) {
        item->SetStatus(status::kItemNotAccepted);
        return status::kItemNotAccepted;
    }
    // Only this release empties the caller's pointer, which is why a refused item is still the
    // caller's.
    items_.Append(item.release());
    return status::kOk;
}

std::unique_ptr<MessageItem> Message::TakeItem(const MessageItem* item) {
    // Removal goes by address because MessageItem::IsEqual compares codes only: Remove could
    // unlink another item with the same code.
    if (item == nullptr || !items_.RemoveIdentical(item)) {
        return nullptr;
    }
    // The cursor may stand on the node just deleted. NextItem now gives null until FirstItem
    // starts a new walk.
    cursor_ = nullptr;
    return std::unique_ptr<MessageItem>(const_cast<MessageItem*>(item));
}

MessageItem* Message::FirstItem() {
    cursor_ = items_.Head();
    return cursor_ != nullptr ? cursor_->ElementAs<MessageItem>() : nullptr;
}

MessageItem* Message::NextItem() {
    if (cursor_ != nullptr) {
        cursor_ = cursor_->Next();
    }
    return cursor_ != nullptr ? cursor_->ElementAs<MessageItem>() : nullptr;
}

MessageItem* Message::FindItem(int32_t code) const {
    for (MessageItem* item : Elements<MessageItem>(items_)) {
        if (item->Code() == code) {
            return item;
        }
    }
    return nullptr;
}

int32_t Message::PeekNextId() {
    return g_nextMessageId.load(std::memory_order_relaxed);
}

}  // namespace kestrel
