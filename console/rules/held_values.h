#pragma once

// What the console holds of its server's values, so that its windows and menu rules never wait
// on a reply: the last value each code was given (polled, pushed or read in the background),
// with the read's result, kept for the session with its server. Another server or a lost link
// makes everything held go; a read under way then brings nothing that is kept.

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace kestrel {

class HeldValues {
  public:
    struct Value {
        int32_t result = 0;
        std::string text;
    };

    // The code's value, null when none is held.
    const Value* Find(int32_t code) const;
    void Keep(int32_t code, int32_t result, std::string text);
    // Everything held goes; reads under way bring nothing that is kept.
    void Forget();
    // The failed reads go (the link communicates again); the values stay.
    void ForgetFailures();
    // Whether a read of the code is to be made: false while one is under way already.
    [[nodiscard]] bool BeginRead(int32_t code);
    // A read begun in `generation` came back; kept when nothing was forgotten since.
    void EndRead(int32_t code, uint64_t generation, int32_t result, std::string text);
    // Reads under way.
    bool Reading() const { return !reading_.empty(); }
    uint64_t Generation() const { return generation_; }

  private:
    std::map<int32_t, Value> values_;
    std::set<int32_t> reading_;
    uint64_t generation_ = 0;
};

// Whether the console holds what an update or a read of the code brings: the server's values,
// not what the client answers itself (the link probe, the host list) nor the news of a server
// change.
bool HeldCode(int32_t code);

// What an update of the code with the value does to what is held.
enum class HeldChange {
    kKeep,            // the value is kept
    kForgetAll,       // another server, or the link lost: everything goes, then the value is kept
    kForgetFailures,  // communicating again: the failed reads go, then the value is kept
    kNothing,         // not a value the console holds
};
HeldChange HeldChangeOf(int32_t code, const char* value);

}  // namespace kestrel
