#pragma once

// What a menu command needs of the console that holds it: the registrations and reads of the
// attributes its enable rule follows, the writes of its action, the main window whose item it
// serves, and the dialogs, the program's end and the help page that its action opens.

#include <cstdint>
#include <functional>
#include <string>

#include "foundation/status.h"
#include "xvt/xvt.h"

namespace kestrel {

class Message;
class Observable;

// The key of the scheduling window among the dialogs (it has no resource).
inline constexpr int32_t kSchedulingWindowKey = -1;

class MenuHost {
  public:
    virtual ~MenuHost() = default;

    [[nodiscard]] virtual int32_t Register(int32_t code, Observable* observer) = 0;
    [[nodiscard]] virtual int32_t Unregister(int32_t code, Observable* observer) = 0;
    [[nodiscard]] virtual int32_t Set(int32_t code, const std::string& value) = 0;
    [[nodiscard]] virtual int32_t Get(int32_t code, std::string& buffer) = 0;
    // A group read; the replies' statuses tell what was read.
    virtual Status GetGroup(Message& message) = 0;
    // The enable rules' reads, which run on every update: what the console holds of the
    // server, never a wait on its reply. A host that holds nothing apart reads as Get and
    // GetGroup do.
    [[nodiscard]] virtual int32_t ReadHeld(int32_t code, std::string& buffer) {
        return Get(code, buffer);
    }
    virtual Status ReadHeldGroup(Message& message) { return GetGroup(message); }
    // A command's read or write of the server: `work` runs off the user-interface thread (it
    // reaches the server through this host only), then `done` gets its result on the
    // user-interface thread, unless the main window went first. A host that replies at once
    // runs both at once.
    virtual void Exchange(std::function<int32_t()> work, std::function<void(int32_t)> done) {
        done(work());
    }
    // The main window's toolkit window, NULL_WIN without one.
    virtual WINDOW MainWindowHandle() const = 0;
    // Whether this program has the dialog (or window) of `key`, and runs it modally.
    virtual bool HasDialog(int32_t key) const = 0;
    virtual void RunDialog(int32_t key) = 0;
    // The same for the Monitor Server dialog.
    virtual bool HasServerDialog() const = 0;
    virtual void RunServerDialog() = 0;
    // Ends the program.
    virtual void EndProgram() = 0;
    // Opens the document with the desktop's default application: 0, or an errno value. When
    // the opener ends with a status other than 0, `failed` is called with it, on any thread.
    virtual int OpenDocument(const std::string& path, const std::function<void(int)>& failed) = 0;
};

}  // namespace kestrel
