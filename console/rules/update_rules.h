#pragma once

// What ConsoleUi::Notify does with an update on the user-interface thread, as a list of steps
// the console carries out in order, and the kept UPS status word that filters repeated 210s.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel {

// The last UPS status word (210) passed on to the windows; 0 at start.
class StatusWordFilter {
  public:
    // A 210 update of `word`: false (dropped, nothing happens) when it equals the kept word;
    // otherwise the word is kept and true.
    bool Pass(int32_t word);
    // The UPS forgotten (kCommState, IsUpsForgotten): the next kStatusWord passes whatever its
    // value.
    void Reset() { word_ = 0; }
    // An item of the reload after 207 = 302: a 210 among them is what the windows now show,
    // so it becomes the kept word (else the next identical poll would be dropped).
    void Reloaded(int32_t code, std::string_view text);
    int32_t Word() const { return word_; }

  private:
    int32_t word_ = 0;
};

enum class ConsoleStep {
    kReadServerModelCode,  // the data source's Get (4): SetModelCode (text, or null on failure)
    kReadKeptModelCode,    // ConsoleUi::GetAttribute (4): SetModelCode (text)
    kClearModelCode,       // SetModelCode (null)
    kReloadAttributes,     // ConsoleUi::ReloadAttributes
    kNotifyObservers,      // the update to this object's observers (Observable::Notify)
    kCheckCommState,       // ConsoleUi::GetAttribute (207), then AfterServerChange
    kRefreshMenus,         // ConsoleUi::RefreshMenus
};

// The steps for an update of `code` with `value` (null: none); the filter is updated as the
// update demands (a passed kStatusWord is kept, IsUpsForgotten states reset it).
std::vector<ConsoleStep> NotifySteps(int32_t code, const char* value, StatusWordFilter& filter);

// After a server change (7008), by the read of 207 (result, text).
enum class ServerChangeFollowUp {
    kNothing,
    kReload,                 // communicating: ConsoleUi::ReloadAttributes
    kNotifyNoCommunication,  // kNoCommunication301 read: that update to the observers
};
ServerChangeFollowUp AfterServerChange(int32_t readResult, const std::string& text,
                                       StatusWordFilter& filter);

// The codes of the reload after 207 = 302: every code registered at the console below 7000,
// once each, in the order they were first registered.
std::vector<int32_t> ReloadCodes(std::span<const int32_t> registeredInOrder);

}  // namespace kestrel
