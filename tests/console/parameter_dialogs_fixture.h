#pragma once

// The parameter dialogs on the display against a fake owner, with what the owner was asked
// in the forms the tests compare.

#include <string>
#include <vector>

#include "tests/comm/capture_logger.h"
#include "tests/console/dialog_driver.h"
#include "tests/support/fake_owner.h"

namespace kestrel {

class ParameterDialogs : public testing::ConsoleDialogTest {
  protected:
    using FakeOwner = testing::FakeOwner;
    using Kind = FakeOwner::Call::Kind;

    ParameterDialogs() : ConsoleDialogTest({8, 11, 12, 14, 15, 20, 101}) {}

    std::vector<std::string> Texts(Kind kind) const {
        std::vector<std::string> out;
        for (const FakeOwner::Request& r : owner_.RequestsOf(kind)) {
            out.push_back(r.text);
        }
        return out;
    }
    // The single requests (reads and writes) in order, as "get 107" and "set 8409=".
    std::vector<std::string> Singles() const {
        std::vector<std::string> out;
        for (const FakeOwner::Call& c : owner_.calls) {
            if (c.kind == Kind::kGet) {
                out.push_back("get " + std::to_string(c.code));
            } else if (c.kind == Kind::kSet) {
                out.push_back("set " + std::to_string(c.code) + "=" + c.value);
            }
        }
        return out;
    }

    // Every request after the dialog opened, as "group <wire text>" and "set code=value".
    std::vector<std::string> Writes() const {
        std::vector<std::string> out;
        for (const FakeOwner::Request& r : owner_.requests) {
            if (r.kind == Kind::kSetGroup) {
                out.push_back("group " + r.text);
            } else if (r.kind == Kind::kSet) {
                out.push_back("set " + std::to_string(r.codes[0]) + "=" + r.values[0]);
            }
        }
        return out;
    }

    FakeOwner owner_;
    testing::CaptureLogger logger_;
};

}  // namespace kestrel
