#pragma once

// The top of an owner chain for window tests, standing in for the console: it answers colours
// and paint locks, serves attribute values from a map (single requests and the group reads and
// writes of dialogs), fails requests on script, and records every registration and every
// attribute request that reaches it, requests also with a description of the whole message.

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "foundation/observable.h"
#include "ui/group_owner.h"
#include "ui/window_owner.h"

namespace kestrel::testing {

class FakeOwner : public Observable, public WindowOwner, public GroupOwner {
  public:
    // Colour n of the palette: distinct for every index, in the top byte and in the RGB.
    static COLOR PaletteColour(int32_t n);

    struct Call {
        enum Kind { kRegister, kUnregister, kSet, kGet, kGetGroup, kSetGroup } kind;
        int32_t code;
        const Observable* observer;  // registrations only
        std::string value;           // Set only
        bool operator==(const Call&) const = default;
    };

    COLOR Colour(int32_t n) override { return PaletteColour(n); }
    void LockPaint(int32_t lock) override;

    // Recorded, then done as any Observable does them.
    [[nodiscard]] int32_t Register(int32_t code, Observable* observer) override;
    [[nodiscard]] int32_t Unregister(int32_t code, Observable* observer) override;
    // Set stores the value and answers setResult; Get answers a stored value with 0 and an
    // unknown code with getFailure (the buffer untouched).
    [[nodiscard]] int32_t Set(int32_t code, const std::string& value) override;
    [[nodiscard]] int32_t Get(int32_t code, std::string& buffer) override;

    // A group read fills every item whose code has a value and gives the others the status
    // getFailure; a group write stores every item. Both answer 0 unless scripted otherwise.
    Status GetGroup(Message& message) override;
    Status SetGroup(Message& message) override;

    // The next request of the kind (kSet, kGet, kGetGroup, kSetGroup) answers `status` and
    // changes nothing.
    void FailNext(Call::Kind kind, int32_t status);

    // Every attribute request as a message: its kind, the message's type, the whole message
    // described (Describe), and its items' codes and values as sent.
    struct Request {
        Call::Kind kind;
        int32_t type;
        std::string text;
        std::vector<int32_t> codes;
        std::vector<std::string> values;
    };
    // The message's type and group, then each item as "|code~value" with its sub-values in
    // braces ("{code~value,...}"); an absent value is "~-".
    static std::string Describe(const Message& message);
    std::vector<Request> requests;
    // The requests of one kind, in order.
    std::vector<Request> RequestsOf(Call::Kind kind) const;

    // The observers registered for the code now.
    int32_t Observers(int32_t code) const;
    // The calls of one kind, in order.
    std::vector<Call> CallsOf(Call::Kind kind) const;
    // Hands the update of code and text to the registered observers, as the console does.
    void Push(int32_t code, const char* text);

    std::map<int32_t, std::string> values;
    int32_t setResult = 0;
    int32_t getFailure = 32;  // unknown code
    std::vector<Call> calls;
    std::vector<int32_t> locks;

  private:
    void Record(Call::Kind kind, const Message& message);
    int32_t ScriptedFailure(Call::Kind kind);

    std::map<Call::Kind, std::deque<int32_t>> failures_;
};

}  // namespace kestrel::testing
