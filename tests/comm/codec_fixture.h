/*
 * Gives codec tests a round trip without a link: a message is built from plain rows and encoded to
 * request text, or a reply text is handed in and decoded into the message. Request and reply both
 * sit in the message's first transaction, which ties the helpers together. The codec is a member,
 * so the calls of one test share its state.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "comm/message.h"
#include "comm/wren_codec.h"
#include "tests/comm/capture_logger.h"

namespace kestrel::testing {

// A codec, a logger that keeps the reports, and helpers to build messages.
class CodecTest : public ::testing::Test {
  protected:
    struct Item {
        int32_t type;
        int32_t code;
        const char* value;
        std::vector<std::pair<int32_t, const char*>> subValues = {};
    };

    static std::unique_ptr<Message> Make(int32_t type, int32_t id, std::vector<Item> items,
                                         const char* community = nullptr) {
        auto message = std::make_unique<Message>(type);
        message->SetId(id);
        message->SetCommunity(community);
        for (const Item& wanted : items) {
            auto item = std::make_unique<MessageItem>(wanted.type, wanted.code, wanted.value);
            for (const auto& [code, text] : wanted.subValues) {
                item->AddSubValue(code, text);
            }
            EXPECT_EQ(message->AddItem(std::move(item)), 0) << wanted.code;
        }
        return message;
    }

    // The request text Encode stores.
    std::string Encoded(Message& message) {
        EXPECT_EQ(codec_.Encode(&message), 0);
        Transaction* transaction = message.FirstTransaction();
        return transaction != nullptr && transaction->Request() != nullptr
                   ? transaction->RequestText()
                   : std::string("(none)");
    }

    // Decodes `reply` into `message` as its reply.
    Status Reply(Message& message, const std::string& reply) {
        // A message that was never encoded has no transaction yet; adding one lets a test decode a
        // reply without calling Encoded first.
        if (message.FirstTransaction() == nullptr) {
            message.AddTransaction(std::make_unique<Transaction>(Transaction::kId, message.Type()));
        }
        message.FirstTransaction()->SetReply(reply);
        // DecodeReply gets only the transaction, so the codec must be told beforehand which
        // message is current.
        codec_.SetCurrent(&message);
        return codec_.DecodeReply(message.FirstTransaction());
    }

    // Keeps a missing item apart from an item without a value, and never builds a string from a
    // null pointer.
    static std::string ValueOf(const MessageItem* item) {
        return item == nullptr            ? "(no item)"
               : item->Value() == nullptr ? "(absent)"
                                          : item->Value();
    }

    WrenCodec codec_;
    CaptureLogger log_;
};

}  // namespace kestrel::testing
