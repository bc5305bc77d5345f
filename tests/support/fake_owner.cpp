/*
 * Stands in for the top of an owner chain and keeps a log that tests can check. Each attribute
 * request takes the same path: it is appended to calls, recorded as a message in requests, checked
 * against the scripted failures, and only then allowed to touch the values map. A refused request
 * is therefore still logged but leaves the map alone. Single requests are wrapped in a one-item
 * message so that they are recorded in the same form as group ones.
 */
#include "tests/support/fake_owner.h"

#include <memory>
#include <string>

#include "foundation/attribute_update.h"
#include "foundation/message.h"

namespace kestrel::testing {

COLOR FakeOwner::PaletteColour(int32_t n) {
    // Data, label, disabled and window colours far apart, so that the blend of a text's edge
    // with its background is none of them; the shadows white and near black, as a console
    // palette has them.
    static constexpr COLOR kRgb[] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x0030A0,
                                     0x700010, 0x909090, 0xD8D0B0, 0xFFFFFF, 0x202020, 0x00C0C0,
                                     0xC000C0, 0xC0C000, 0x40C040, 0x4040C0};
    // Outside the table the low byte of n fills all three channels, and the next line puts it in
    // the top byte too: 20 (0x14) gives 0x14141414. The test for n >= 0 keeps negative indices out
    // of the array.
    COLOR rgb = n >= 0 && n < 16 ? kRgb[n] : 0x010101u * static_cast<COLOR>(n & 0xFF);
    return (static_cast<COLOR>(n & 0xFF) << 24) | rgb;
}

void FakeOwner::LockPaint(int32_t lock) {
    locks.push_back(lock);
}

int32_t FakeOwner::Register(int32_t code, Observable* observer) {
    // Logged before the base class acts, so the call is listed whatever the base answers.
    calls.push_back({Call::kRegister, code, observer, {}});
    return Observable::Register(code, observer);
}

int32_t FakeOwner::Unregister(int32_t code, Observable* observer) {
    calls.push_back({Call::kUnregister, code, observer, {}});
    return Observable::Unregister(code, observer);
}

int32_t FakeOwner::Set(int32_t code, const std::string& value) {
    calls.push_back({Call::kSet, code, nullptr, value});
    Message message(message_type::kSet);
    (void)message.AddItem(std::make_unique<MessageItem>(message_type::kSet, code, value));
    Record(Call::kSet, message);
    if (int32_t failure = ScriptedFailure(Call::kSet)) {
        return failure;
    }
    values[code] = value;
    // The value is already stored here, so a non-zero setResult reports an error for a write that
    // took effect, unlike a scripted failure.
    return setResult;
}

int32_t FakeOwner::Get(int32_t code, std::string& buffer) {
    calls.push_back({Call::kGet, code, nullptr, {}});
    // The item is built with the text "0", so the record shows that and not the stored value,
    // which is looked up only afterwards.
    Message message(message_type::kGet);
    (void)message.AddItem(std::make_unique<MessageItem>(message_type::kGet, code, "0"));
    Record(Call::kGet, message);
    if (int32_t failure = ScriptedFailure(Call::kGet)) {
        return failure;
    }
    auto it = values.find(code);
    if (it == values.end()) {
        return getFailure;
    }
    buffer = it->second;
    return 0;
}

Status FakeOwner::GetGroup(Message& message) {
    calls.push_back({Call::kGetGroup, 0, nullptr, {}});
    // Recorded before the loop fills the items; later, the record would show the answers instead
    // of what the caller sent.
    Record(Call::kGetGroup, message);
    if (int32_t failure = ScriptedFailure(Call::kGetGroup)) {
        return ToStatus(failure);
    }
    for (MessageItem* item : Elements<MessageItem>(message.Items())) {
        auto it = values.find(item->Code());
        if (it == values.end()) {
            // An unknown code marks only its own item; the call as a whole still answers kOk, so
            // callers have to look at each item's status.
            item->SetStatus(getFailure);
        } else {
            item->SetValue(it->second);
        }
    }
    return Status::kOk;
}

Status FakeOwner::SetGroup(Message& message) {
    calls.push_back({Call::kSetGroup, 0, nullptr, {}});
    Record(Call::kSetGroup, message);
    if (int32_t failure = ScriptedFailure(Call::kSetGroup)) {
        return ToStatus(failure);
    }
    // Items are stored in message order, so the last one wins when a code occurs twice. setResult
    // plays no part here.
    for (const MessageItem* item : Elements<const MessageItem>(message.Items())) {
        values[item->Code()] = item->ValueText();
    }
    return Status::kOk;
}

void FakeOwner::FailNext(Call::Kind kind, int32_t status) {
    // Statuses queue up per kind and are used first in, first out. A queued 0 is used up but lets
    // its request through: 0 then 5 for kSet means the first Set succeeds and the second answers
    // 5.
    failures_[kind].push_back(status);
}

// Takes the status off the queue, so each request must call this exactly once.
int32_t FakeOwner::ScriptedFailure(Call::Kind kind) {
    auto& queue = failures_[kind];
    if (queue.empty()) {
        return 0;
    }
    int32_t status = queue.front();
    queue.pop_front();
    return status;
}

void FakeOwner::Record(Call::Kind kind, const Message& message) {
    Request request{kind, message.Type(), Describe(message), {}, {}};
    for (const MessageItem* item : Elements<const MessageItem>(message.Items())) {
        request.codes.push_back(item->Code());
        request.values.push_back(item->ValueText());
    }
    requests.push_back(std::move(request));
}

// A message of type 3 and group 0 whose item 7 is "on", with sub-values 1 = "a" and 2 = null,
// gives "3/0|7~on{1~a,2~-}".
std::string FakeOwner::Describe(const Message& message) {
    auto value = [](int32_t code, const char* text) {
        return std::to_string(code) + "~" + (text != nullptr ? text : "-");
    };
    std::string out = std::to_string(message.Type()) + "/" + std::to_string(message.Group());
    for (const MessageItem* item : Elements<const MessageItem>(message.Items())) {
        out += "|" + value(item->Code(), item->Value());
        if (item->SubValues().Count() > 0) {
            std::string subs;
            for (const AttributeValue* sub : Elements<const AttributeValue>(item->SubValues())) {
                subs += (subs.empty() ? "" : ",") + value(sub->Code(), sub->Text());
            }
            out += "{" + subs + "}";
        }
    }
    return out;
}

std::vector<FakeOwner::Request> FakeOwner::RequestsOf(Call::Kind kind) const {
    std::vector<Request> out;
    for (const Request& r : requests) {
        if (r.kind == kind) {
            out.push_back(r);
        }
    }
    return out;
}

int32_t FakeOwner::Observers(int32_t code) const {
    // A null registry counts as no observers.
    return Registry() ? Registry()->CountFor(code) : 0;
}

std::vector<FakeOwner::Call> FakeOwner::CallsOf(Call::Kind kind) const {
    std::vector<Call> out;
    for (const Call& c : calls) {
        if (c.kind == kind) {
            out.push_back(c);
        }
    }
    return out;
}

void FakeOwner::Push(int32_t code, const char* text) {
    // The update is a local object, so observers must not keep its pointer after Notify returns.
    // The values map is not changed: a later Get still answers the old value.
    AttributeUpdate update(code, text);
    Notify(&update);
}

}  // namespace kestrel::testing
