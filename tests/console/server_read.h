#pragma once

// A test's own read of the console's server. The test's thread runs the console's windows, and
// that thread never waits on a server: the read is made on a thread of its own.

#include <cstdint>
#include <string>
#include <thread>

#include "console/app/console_ui.h"

namespace kestrel::testing {

inline int32_t ReadFromServer(ConsoleUi& console, int32_t code, std::string& value) {
    int32_t result = 0;
    std::thread([&] { result = console.GetAttribute(code, value); }).join();
    return result;
}

}  // namespace kestrel::testing
