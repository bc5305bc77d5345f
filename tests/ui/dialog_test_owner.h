/*
 * Answers attribute requests from a map in memory. Each of the four calls goes through the same
 * steps: Record logs the request, Failure takes the next scripted status for that kind, and
 * without one the map is read or changed. A failed request is therefore logged as well, and leaves
 * the map as it was. The map and the log are public, so a test can fill the one and inspect the
 * other.
 */
#pragma once

// A dialog owner for the binding tests: an attribute map behind Get/Set and the group calls,
// scripted failures, and a record of every request with its wire text.

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "comm/message.h"
#include "comm/wren_codec.h"
#include "foundation/observable.h"
#include "foundation/status.h"
#include "ui/group_owner.h"

namespace kestrel::ui_tests {

class DialogTestOwner : public Observable, public GroupOwner {
  public:
    enum Kind { kGetGroup, kSetGroup, kGet, kSet };
    struct Request {
        Kind kind;
        std::string wire;  // the request as the codec encodes it
        // codes and values run in parallel, one entry for each item of the message.
        std::vector<int32_t> codes;
        std::vector<std::string> values;
    };

    std::map<int32_t, std::string> attributes;
    std::vector<Request> requests;

    // The next request of the kind answers `status` (and changes nothing).
    void FailNext(Kind kind, int32_t status) { failures_[kind].push_back(status); }
    size_t Count(Kind kind) const {
        size_t n = 0;
        for (const Request& r : requests) {
            n += r.kind == kind ? 1 : 0;
        }
        return n;
    }
    // Points into requests, so a later request may move the storage and leave the pointer
    // dangling; null when no request of the kind was made.
    const Request* Last(Kind kind) const {
        for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
            if (it->kind == kind) {
                return &*it;
            }
        }
        return nullptr;
    }

    int32_t GetGroup(Message& message) override {
        Record(kGetGroup, message);
        if (int32_t failure = Failure(kGetGroup)) {
            return failure;
        }
        for (ObjectListNode* n = message.Items().Head(); n; n = n->Next()) {
            auto* item = static_cast<MessageItem*>(n->Element());
            auto found = attributes.find(item->Code());
            if (found == attributes.end()) {
                // An unknown code marks its own item; the group call still returns 0 and the other
                // items get their values.
                item->SetStatus(status::kUnknownCode);
            } else {
                item->SetValue(found->second);
            }
        }
        return 0;
    }
    int32_t SetGroup(Message& message) override {
        Record(kSetGroup, message);
        if (int32_t failure = Failure(kSetGroup)) {
            return failure;
        }
        for (ObjectListNode* n = message.Items().Head(); n; n = n->Next()) {
            auto* item = static_cast<MessageItem*>(n->Element());
            // Adds a code the map did not have, where Get and GetGroup report
            // status::kUnknownCode.
            attributes[item->Code()] = item->ValueText();
        }
        return 0;
    }
    // On a failure or an unknown code the buffer is left untouched. The logged request carries the
    // text 0 as its value.
    int32_t Get(int32_t code, std::string& buffer) override {
        Message message(message_type::kGet);
        (void)message.AddItem(std::make_unique<MessageItem>(message_type::kGet, code, "0"));
        Record(kGet, message);
        if (int32_t failure = Failure(kGet)) {
            return failure;
        }
        auto found = attributes.find(code);
        if (found == attributes.end()) {
            return status::kUnknownCode;
        }
        buffer = found->second;
        return 0;
    }
    int32_t Set(int32_t code, const std::string& value) override {
        Message message(message_type::kSet);
        (void)message.AddItem(std::make_unique<MessageItem>(message_type::kSet, code, value));
        Record(kSet, message);
        if (int32_t failure = Failure(kSet)) {
            return failure;
        }
        attributes[code] = value;
        return 0;
    }

  private:
    // Copies the request before it is answered, since GetGroup then writes values into the same
    // message.
    void Record(Kind kind, const Message& message) {
        Request r{kind, WrenCodec::EncodeText(message), {}, {}};
        for (ObjectListNode* n = message.Items().Head(); n; n = n->Next()) {
            auto* item = static_cast<const MessageItem*>(n->Element());
            r.codes.push_back(item->Code());
            r.values.push_back(item->ValueText());
        }
        requests.push_back(std::move(r));
    }
    // First in, first out for each kind, one status per request. A scripted 0 is used up too, but
    // reads as no failure.
    int32_t Failure(Kind kind) {
        auto& queue = failures_[kind];
        if (queue.empty()) {
            return 0;
        }
        int32_t status = queue.front();
        queue.pop_front();
        return status;
    }

    std::map<Kind, std::deque<int32_t>> failures_;
};

}  // namespace kestrel::ui_tests
