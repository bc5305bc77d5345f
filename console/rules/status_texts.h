#pragma once

// The texts of the status strip's and information strip's value panes: StatusPane (the UPS
// status word), SelfTestResultPane, MonitoredServerPane and ModelNamePane.

#include <cstdint>
#include <optional>
#include <string>

#include "console/rules/pane_text.h"

namespace kestrel {

// The value widths of the strips' panes, in characters.
inline constexpr std::size_t kNameValueWidth = 30;      // server name, model name, status
inline constexpr std::size_t kSelfTestValueWidth = 20;  // self-test result
inline constexpr std::size_t kSelfTestDateLength = 11;

// The status word's text by the first row of the priority table whose bit is set; "On Line"
// on the pane's own fill when none is.
PaneText StatusWordText(int32_t word);

// StatusPane's state: the last status word it was given, so that a return of communication
// (207 = 302) shows the status the server reported last, not a plain "On Line".
class StatusPaneState {
  public:
    // "No Server" on ErrorCOLOR, until the first update.
    static PaneText Initial();

    // The text for an update; nothing for codes the pane leaves alone (7008 reads 207 first:
    // ServerChanged).
    std::optional<PaneText> Notify(int32_t code, const char* value);
    // After 7008, by the read of 207 (result, text): "No Comm" unless it reads 302.
    std::optional<PaneText> ServerChanged(int32_t readResult, const std::string& text) const;

  private:
    int32_t word_ = 0;
};

// SelfTestResultPane for a 41 of `result` and the date read from 39 (cut to 11 characters).
PaneText SelfTestText(int32_t result, const std::string& date);

// MonitoredServerPane's text for a server name: "Local System" for the empty name, else the
// name cut to the pane's width; nothing (the value cleared) for no name.
std::optional<std::string> MonitoredServerText(const char* name);
// What MonitoredServerPane does with an update.
enum class ServerPaneAction {
    kClear,      // kCommState = kCommLost
    kValuePane,  // the ValuePane Notify
    kNothing,    // any other 207: the name stays
};
ServerPaneAction MonitoredServerAction(int32_t code, const char* value);

// ModelNamePane's text from the read of 78, cut to the pane's width.
std::string ModelNameText(const std::string& name);

}  // namespace kestrel
