#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "foundation/attribute_update.h"
#include "foundation/base_object.h"
#include "foundation/object_list.h"

namespace kestrel {

namespace class_id {
inline constexpr int32_t kTransaction = 57;
inline constexpr int32_t kMessageItem = 105;
inline constexpr int32_t kMessage = 106;
}  // namespace class_id

// Message and item types; items use the same numbers.
namespace message_type {
inline constexpr int32_t kGet = 0;
inline constexpr int32_t kSet = 1;
inline constexpr int32_t kOther = 2;
inline constexpr int32_t kServerName = 3;
inline constexpr int32_t kGroupRead = 8;
inline constexpr int32_t kGroupWrite = 9;
}  // namespace message_type

// A text that may be absent.
struct OptionalText {
    std::string text;
    bool present = false;

    const char* Get() const { return present ? text.c_str() : nullptr; }
    void Set(const char* value) {
        present = value != nullptr;
        text = present ? value : "";
    }
    void Set(std::string value) {
        present = true;
        text = std::move(value);
    }
};

// The request and reply texts of one exchange over a channel.
class Transaction : public BaseObject {
  public:
    static constexpr int32_t kId = 999;

    Transaction(int32_t id, int32_t type) : id_(id), type_(type) {}

    int32_t ClassId() const override { return class_id::kTransaction; }
    // Same class id and the same id.
    bool IsEqual(const BaseObject* other) const override;

    int32_t Id() const { return id_; }
    int32_t Type() const { return type_; }
    // Null when absent.
    const char* Request() const { return request_.Get(); }
    const char* Reply() const { return reply_.Get(); }
    bool HasReply() const { return reply_.present; }
    // The whole texts, embedded NULs included; empty when absent.
    const std::string& RequestText() const { return request_.text; }
    const std::string& ReplyText() const { return reply_.text; }

    // Each stores a copy; null clears.
    void SetRequest(const char* text) { request_.Set(text); }
    void SetRequest(std::string text) { request_.Set(std::move(text)); }
    void SetReply(const char* text) { reply_.Set(text); }
    void SetReply(std::string text) { reply_.Set(std::move(text)); }
    void ClearReply() { reply_.Set(nullptr); }

  private:
    int32_t id_;
    int32_t type_;
    OptionalText request_;
    OptionalText reply_;
};

// What messages and items have in common: a type, an id and the transactions they own.
class MessagePart : public BaseObject {
  public:
    MessagePart(const MessagePart&) = delete;
    MessagePart& operator=(const MessagePart&) = delete;
    ~MessagePart() override;

    int32_t Type() const { return type_; }
    int32_t Id() const { return id_; }

    void AddTransaction(std::unique_ptr<Transaction> transaction);
    // The first transaction, null when there is none.
    Transaction* FirstTransaction() const;

  protected:
    MessagePart(int32_t type, int32_t id) : type_(type), id_(id) {}

    int32_t type_;
    int32_t id_;

  private:
    ObjectList transactions_;
};

// One attribute of a message: a code, a value text (may be absent), a status (kItemNotAccepted once
// a message refused it) and sub-values in the order they were added.
class MessageItem : public MessagePart {
  public:
    MessageItem(int32_t type, int32_t code, const char* value);
    MessageItem(int32_t type, int32_t code, std::string_view value);
    ~MessageItem() override;

    int32_t ClassId() const override { return class_id::kMessageItem; }
    // Same class id and the same code; type and value are not compared.
    bool IsEqual(const BaseObject* other) const override;

    int32_t Code() const { return code_; }
    // Null when absent.
    const char* Value() const { return value_.Get(); }
    bool HasValue() const { return value_.present; }
    // Empty when absent.
    const std::string& ValueText() const { return value_.text; }
    // Stores a copy; null clears.
    void SetValue(const char* text) { value_.Set(text); }
    void SetValue(std::string_view text) { value_.Set(std::string(text)); }

    // A sub-value without text when `text` is null.
    void AddSubValue(int32_t code, const char* text);
    void AddSubValue(int32_t code, std::string_view text);
    void AppendSubValue(std::unique_ptr<AttributeValue> value);
    // The first sub-value with the code, null when there is none.
    AttributeValue* FindSubValue(int32_t code) const;
    const ObjectList& SubValues() const { return subValues_; }

    // Cursor over the sub-values; one walk at a time.
    AttributeValue* FirstSubValue();
    AttributeValue* NextSubValue();

    // The decoder turns an item that received sub-values into its group form.
    void SetType(int32_t type) { type_ = type; }

    // The id the next item will get.
    static int32_t PeekNextId();

  private:
    int32_t code_;
    OptionalText value_;
    ObjectList subValues_;
    ObjectListNode* subCursor_ = nullptr;
};

// One WREN message: the header (type, sequence id, community, the server's status, the
// transaction group) and its items. The server's status is the status word: 0 when made, the
// server's result code once a reply is decoded. Not thread-safe: whoever shares a message locks it,
// and since the item cursor belongs to the message two walks must never interleave.
class Message : public MessagePart {
  public:
    explicit Message(int32_t type);
    ~Message() override;

    int32_t ClassId() const override { return class_id::kMessage; }
    // Same class id and the same id.
    bool IsEqual(const BaseObject* other) const override;

    // 0 and the message takes the item out of `item` when the types agree (or a group read takes a
    // Get item, a group write a Set item); otherwise the item's status becomes kItemNotAccepted,
    // kItemNotAccepted is returned and the item stays in `item` (a temporary is freed).
    [[nodiscard]] int32_t AddItem(std::unique_ptr<MessageItem>&& item);
    // Takes this very item out of the message (the cursor restarts); null when it is not here.
    std::unique_ptr<MessageItem> TakeItem(const MessageItem* item);
    // The cursor walk: FirstItem starts it, NextItem gives null after the last item.
    MessageItem* FirstItem();
    MessageItem* NextItem();
    // The first item with the code, null when there is none; leaves the cursor alone.
    MessageItem* FindItem(int32_t code) const;
    const ObjectList& Items() const { return items_; }
    int32_t ItemCount() const { return items_.Count(); }

    // Null when the message has no community of its own.
    const char* Community() const { return community_.Get(); }
    bool HasCommunity() const { return community_.present; }
    // Empty when absent.
    const std::string& CommunityText() const { return community_.text; }
    // Stores a copy; null clears.
    void SetCommunity(const char* text) { community_.Set(text); }
    void SetCommunity(std::string_view text) { community_.Set(std::string(text)); }
    int32_t Group() const { return group_; }
    void SetGroup(int32_t group) { group_ = group; }
    // The decoder takes the id from the server's text.
    void SetId(int32_t id) { id_ = id; }

    // Which items the server's reply named: an item it left out keeps what the request carried
    // and was not read. Until a reply is decoded (a message the program answers itself) every
    // item counts as answered.
    void BeginReply() {
        replying_ = true;
        firstReplied_.reset();
        moreReplied_.clear();
    }
    void NoteReplied(int32_t code) {
        if (!replying_) {
            return;
        }
        // Most replies name one code: that one is kept without an allocation.
        if (!firstReplied_) {
            firstReplied_ = code;
        } else if (*firstReplied_ != code) {
            moreReplied_.insert(code);
        }
    }
    void ForgetReply() {
        replying_ = false;
        firstReplied_.reset();
        moreReplied_.clear();
    }
    bool Answered(int32_t code) const {
        return !replying_ || firstReplied_ == code || moreReplied_.contains(code);
    }

    // The id the next message will get.
    static int32_t PeekNextId();

  private:
    OptionalText community_;
    ObjectList items_;
    ObjectListNode* cursor_ = nullptr;
    int32_t group_ = 0;
    bool replying_ = false;
    std::optional<int32_t> firstReplied_;
    std::set<int32_t> moreReplied_;
};

}  // namespace kestrel
