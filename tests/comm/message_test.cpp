/*
 * Checks the rules of ownership, numbering, cursors and texts that Message, MessageItem,
 * Transaction and NetAddress keep. A message takes over the items and transactions given to it and
 * frees them when it goes, but an item it refuses stays with the caller. Items and sub-values are
 * walked with a First call followed by Next calls, and the position is kept in the object between
 * them. Texts set on items and transactions are copied, and a null text reads back as null.
 */
#include "comm/message.h"

#include <gtest/gtest.h>

#include <memory>

#include "comm/net_address.h"
#include "foundation/status.h"

namespace kestrel {
namespace {

TEST(MessageTest, AddItemAcceptsByType) {
    const int32_t types[] = {0, 1, 8, 9};
    for (int32_t messageType : types) {
        for (int32_t itemType : types) {
            // Besides its own type, 8 takes 0 and 9 takes 1, but not the reverse: a message of
            // type 0 refuses an item of type 8. Six of the sixteen pairs are accepted.
            bool accepted = messageType == itemType || (messageType == 8 && itemType == 0) ||
                            (messageType == 9 && itemType == 1);
            auto message = std::make_unique<Message>(messageType);
            auto item = std::make_unique<MessageItem>(itemType, 210, "8");
            MessageItem* made = item.get();
            // The move is only an offer. A refused item must still be in the caller's pointer
            // afterwards, which would be impossible if AddItem took the pointer by value.
            int32_t result = message->AddItem(std::move(item));
            SCOPED_TRACE(::testing::Message() << messageType << " takes " << itemType);
            if (accepted) {
                EXPECT_EQ(result, status::kOk);
                EXPECT_EQ(item, nullptr);
                EXPECT_EQ(made->StatusWord(), status::kOk);
                EXPECT_EQ(message->FirstItem(), made);
                message.reset();  // deletes the item
            } else {
                EXPECT_EQ(result, status::kItemNotAccepted);
                ASSERT_EQ(item.get(), made) << "a refused item stays the caller's";
                EXPECT_EQ(item->StatusWord(), status::kItemNotAccepted);
                EXPECT_EQ(message->ItemCount(), 0);
                message.reset();  // must not delete the refused item
                // Reads the item after the message is gone; had the message freed it, a memory
                // checker would report this line.
                EXPECT_EQ(item->Code(), 210);
            }
        }
    }
}

TEST(MessageTest, CursorWalk) {
    Message message(0);
    EXPECT_EQ(message.FirstItem(), nullptr);
    EXPECT_EQ(message.NextItem(), nullptr);
    auto ownedFirst = std::make_unique<MessageItem>(0, 207, static_cast<const char*>(nullptr));
    auto ownedSecond = std::make_unique<MessageItem>(0, 210, "8");
    MessageItem* first = ownedFirst.get();
    MessageItem* second = ownedSecond.get();
    ASSERT_EQ(message.AddItem(std::move(ownedFirst)), status::kOk);
    ASSERT_EQ(message.AddItem(std::move(ownedSecond)), status::kOk);
    EXPECT_EQ(message.FirstItem(), first);
    EXPECT_EQ(message.NextItem(), second);
    EXPECT_EQ(message.NextItem(), nullptr);
    // Past the end, NextItem keeps giving null and does not wrap around. Only FirstItem goes back
    // to the start.
    EXPECT_EQ(message.NextItem(), nullptr);
    EXPECT_EQ(message.FirstItem(), first);
    EXPECT_EQ(message.FindItem(210), second);
    EXPECT_EQ(message.FindItem(1), nullptr);
    EXPECT_EQ(first->Value(), nullptr);
}

TEST(MessageTest, IdsCountUpAndDecideEquality) {
    // Peeking does not use the number up: the next message made gets exactly this one. Another
    // message made in between would break the checks below.
    int32_t next = Message::PeekNextId();
    Message a(0), b(0);
    EXPECT_EQ(a.Id(), next);
    EXPECT_EQ(b.Id(), next + 1);
    EXPECT_FALSE(a.IsEqual(&b));
    b.SetId(a.Id());
    EXPECT_TRUE(a.IsEqual(&b));

    int32_t nextItem = MessageItem::PeekNextId();
    MessageItem get(0, 210, "1"), set(1, 210, "2"), other(0, 207, "1");
    EXPECT_EQ(get.Id(), nextItem);
    EXPECT_EQ(set.Id(), nextItem + 1);
    // Items are equal by code: these two differ in type, value and id but share 210. The third has
    // the first one's type and value with another code, and is not equal.
    EXPECT_TRUE(get.IsEqual(&set));
    EXPECT_FALSE(get.IsEqual(&other));
    EXPECT_FALSE(get.IsEqual(&a));
    EXPECT_EQ(get.ClassId(), 105);
    EXPECT_EQ(a.ClassId(), 106);
}

TEST(MessageTest, NewMessageHeader) {
    Message message(9);
    EXPECT_EQ(message.Type(), 9);
    EXPECT_EQ(message.Community(), nullptr);
    EXPECT_EQ(message.Group(), 0);
    EXPECT_EQ(message.StatusWord(), 0);
    EXPECT_EQ(message.FirstTransaction(), nullptr);
    message.SetCommunity("north");
    EXPECT_STREQ(message.Community(), "north");
    message.SetCommunity(static_cast<const char*>(nullptr));
    EXPECT_EQ(message.Community(), nullptr);
}

TEST(MessageTest, ItemValuesAndSubValuesAreOwnedCopies) {
    std::string text = "BOB";
    MessageItem item(8, 6101, "x");
    item.SetValue(text.c_str());
    item.AddSubValue(6001, text.c_str());
    item.AddSubValue(6002, static_cast<const char*>(nullptr));
    item.AppendSubValue(std::make_unique<AttributeValue>(6003, "owned"));
    // Changing the source after the calls shows that the item and its sub-value hold copies of
    // their own.
    text = "changed";
    EXPECT_STREQ(item.Value(), "BOB");
    EXPECT_STREQ(item.FindSubValue(6001)->Text(), "BOB");
    // A sub-value with a null text is still found, unlike code 6004, which was never added and
    // gives null itself.
    EXPECT_EQ(item.FindSubValue(6002)->Text(), nullptr);
    EXPECT_STREQ(item.FindSubValue(6003)->Text(), "owned");
    EXPECT_EQ(item.FindSubValue(6004), nullptr);
    EXPECT_EQ(item.FirstSubValue()->Code(), 6001);
    EXPECT_EQ(item.NextSubValue()->Code(), 6002);
    EXPECT_EQ(item.NextSubValue()->Code(), 6003);
    EXPECT_EQ(item.NextSubValue(), nullptr);
    item.SetValue(static_cast<const char*>(nullptr));
    EXPECT_EQ(item.Value(), nullptr);
}

TEST(TransactionTest, TextsAreOwnedCopies) {
    Transaction transaction(Transaction::kId, 0);
    EXPECT_EQ(transaction.ClassId(), 57);
    EXPECT_EQ(transaction.Request(), nullptr);
    EXPECT_EQ(transaction.Reply(), nullptr);
    {
        std::string request = "021|1|meadow|0|0|0|0|";
        std::string reply = "021|1|meadow|0|0|5|0|";
        transaction.SetRequest(request.c_str());
        transaction.SetReply(reply.c_str());
    }
    EXPECT_STREQ(transaction.Request(), "021|1|meadow|0|0|0|0|");
    EXPECT_STREQ(transaction.Reply(), "021|1|meadow|0|0|5|0|");
    transaction.ClearReply();
    EXPECT_EQ(transaction.Reply(), nullptr);
    transaction.SetReply("x");
    transaction.SetReply(static_cast<const char*>(nullptr));
    EXPECT_EQ(transaction.Reply(), nullptr);
    transaction.SetRequest(static_cast<const char*>(nullptr));
    EXPECT_EQ(transaction.Request(), nullptr);
    EXPECT_TRUE(transaction.IsEqual(&transaction));
    Transaction other(Transaction::kId, 1);
    // Neither has any text left by now, so this shows that the differing second constructor
    // argument plays no part in equality.
    EXPECT_TRUE(transaction.IsEqual(&other));
}

TEST(MessageTest, TransactionsBelongToTheMessage) {
    auto message = std::make_unique<Message>(0);
    auto owned = std::make_unique<Transaction>(Transaction::kId, 0);
    Transaction* first = owned.get();
    message->AddTransaction(std::move(owned));
    message->AddTransaction(std::make_unique<Transaction>(Transaction::kId, 0));
    // The first one added stays first; the second goes behind it.
    EXPECT_EQ(message->FirstTransaction(), first);
    message.reset();  // ASan: both transactions freed once
}

TEST(NetAddressTest, TextsStartAbsent) {
    // The smallest possible Resolve: it uses the host text as the address, so no name lookup is
    // involved.
    struct Fixed : NetAddress {
        Status Resolve() override {
            SetAddress(Host());
            return Status::kOk;
        }
    } address;
    EXPECT_EQ(address.Host(), nullptr);
    EXPECT_EQ(address.Address(), nullptr);
    address.SetHost("ups1");
    EXPECT_EQ(address.Resolve(), 0);
    EXPECT_STREQ(address.Address(), "ups1");
    address.SetHost(nullptr);
    EXPECT_EQ(address.Host(), nullptr);
}

}  // namespace
}  // namespace kestrel
