// A second process for the named-object tests. It acts on a named object, reports on stdout
// and then waits for stdin to close (or to be killed).
//
//   kobj_helper hold-mutex NAME        create the mutex owned; "created" or "existed"
//   kobj_helper wait-event NAME MS     "ready", then "signalled", "timeout" or "failed"
//   kobj_helper set-event NAME         open the existing event and set it; "set" or "missing"
//   kobj_helper pulse-event NAME       as set-event, with a pulse; "pulsed" or "missing"
//   kobj_helper probe-mutex NAME       a zero wait on the existing mutex (released again):
//                                      "taken", "held", "abandoned" or "missing"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/kernel/kernel_object.h"

using kestrel::platform::KernelEvent;
using kestrel::platform::KernelMutex;
using kestrel::platform::OpenMode;
using kestrel::platform::WaitResult;

namespace {

void Say(const char* text) {
    std::printf("%s\n", text);
    std::fflush(stdout);
}

void AwaitStdinClosed() {
    char c;
    while (read(0, &c, 1) > 0) {
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        return 2;
    }
    std::string command = argv[1];
    std::string name = argv[2];
    if (command == "hold-mutex") {
        bool created = false;
        auto mutex = KernelMutex::Open(name, true, OpenMode::kCreateOrOpen, &created);
        if (!mutex) {
            Say("failed");
            return 1;
        }
        Say(created ? "created" : "existed");
        AwaitStdinClosed();
        return created && !mutex->Release() ? 1 : 0;
    }
    if (command == "wait-event" && argc == 4) {
        auto event = KernelEvent::Open(name, false, false, OpenMode::kCreateOrOpen);
        if (!event) {
            Say("failed");
            return 1;
        }
        Say("ready");
        WaitResult result = event->Wait(std::atoi(argv[3]));
        Say(result == WaitResult::kSignalled ? "signalled"
            : result == WaitResult::kTimeout ? "timeout"
                                             : "failed");
        AwaitStdinClosed();
        return 0;
    }
    if (command == "set-event") {
        auto event = KernelEvent::Open(name, false, false, OpenMode::kOpenExisting);
        Say(event && event->Set() ? "set" : "missing");
        return 0;
    }
    if (command == "probe-mutex") {
        auto mutex = KernelMutex::Open(name, false, OpenMode::kOpenExisting);
        if (!mutex) {
            Say("missing");
            return 0;
        }
        WaitResult result = mutex->Wait(0);
        Say(result == WaitResult::kSignalled   ? "taken"
            : result == WaitResult::kTimeout   ? "held"
            : result == WaitResult::kAbandoned ? "abandoned"
                                               : "failed");
        return result == WaitResult::kSignalled && !mutex->Release() ? 1 : 0;
    }
    if (command == "pulse-event") {
        auto event = KernelEvent::Open(name, false, false, OpenMode::kOpenExisting);
        Say(event && event->Pulse() ? "pulsed" : "missing");
        return 0;
    }
    return 2;
}
