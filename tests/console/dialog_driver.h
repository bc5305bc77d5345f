#pragma once

// The console's dialogs as a user drives them on the display: their controls by id (read,
// clicked, chosen, typed into), a fixture that opens the display with the console's dialogs
// registered and runs one of them modally with the test's code inside, and the attach of a
// client session to a server once discovery has listed it.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "xvt/xvt.h"

namespace kestrel {

class ClientApp;
class ResourceDialog;

namespace testing::controls {

WINDOW Ctl(WINDOW dialog, int32_t id);
// The window's title ("" when it has none).
std::string Title(WINDOW win);
// The title of the dialog's control `id`.
std::string Title(WINDOW dialog, int32_t id);
bool Active(WINDOW dialog, int32_t id);
// The disabled controls among `ids`, in their order.
std::vector<int32_t> Inactive(WINDOW dialog, const std::vector<int32_t>& ids);
std::vector<std::string> Entries(WINDOW dialog, int32_t id);
std::vector<int32_t> Selection(WINDOW dialog, int32_t id);
void Click(WINDOW dialog, int32_t id);
void Choose(WINDOW dialog, int32_t id, int32_t index);
// The toolkit's control event of the edit `id`, through the dialog's handler.
void EditEvent(WINDOW dialog, int32_t id, bool focusChange);
// The user changes an edit's text (one event, as one keystroke gives).
void Edit(WINDOW dialog, int32_t id, const std::string& text);
// The focus leaves the edit for another edit of the dialog.
void Leave(WINDOW dialog, int32_t id);
// Waits until the dialog has read what it shows (its title no longer says it is reading);
// false when `seconds` passed first.
[[nodiscard]] bool WaitRead(WINDOW dialog, double seconds = 60);
// Saves a picture of the window, as it shows once painted, below the test root.
void Save(WINDOW win, const std::string& name);

}  // namespace testing::controls

namespace testing {

// Attaches the session to `server` as soon as discovery has listed it; the last attach's
// status (status::kOk once attached).
[[nodiscard]] int32_t AttachOnceListed(ClientApp& app, const std::string& server,
                                       double seconds = 60);

// The display open with the console's dialogs registered; the message boxes answered 0 and
// their texts kept in notes_.
class ConsoleDialogTest : public ::testing::Test {
  protected:
    // `dialogs`: the resources whose open hooks the test may set; they are cleared after it.
    explicit ConsoleDialogTest(std::initializer_list<int32_t> dialogs) : dialogs_(dialogs) {}

    void SetUp() override;
    void TearDown() override;

    // Runs the dialog; `work` gets it once it is open. A dialog still open afterwards is
    // destroyed; the result tells whether `work` left it open.
    bool Run(ResourceDialog& dialog, const std::function<void(WINDOW)>& work);

    std::vector<std::string> notes_;

  private:
    std::vector<int32_t> dialogs_;
};

}  // namespace testing
}  // namespace kestrel
