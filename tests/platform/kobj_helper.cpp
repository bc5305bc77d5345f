// A second process for the named-object tests. It acts on a named object, reports on stdout
// and then waits for stdin to close (or to be killed).
//
//   kobj_helper hold-mutex NAME        create the mutex owned; "created" or "existed"
//   kobj_helper wait-event NAME MS     "ready", then "signalled", "timeout" or "failed"
//   kobj_helper set-event NAME         open the existing event and set it; "set" or "missing"
//   kobj_helper pulse-event NAME       as set-event, with a pulse; "pulsed" or "missing"
//   kobj_helper probe-mutex NAME       a zero wait on the existing mutex (released again):
//                                      "taken", "held", "abandoned" or "missing"
//   kobj_helper wait-events NAME MS    for every line on stdin: "ready", then one wait as
//                                      wait-event reports it
//   kobj_helper signal-events NAME     for every line on stdin ("set" or "pulse"): the signal
//                                      on the existing event, answered as set-event and
//                                      pulse-event do
//   kobj_helper reuse-owner-pid NAME   run as the first process of a private pid namespace:
//                                      a child takes the mutex and is killed, the next child
//                                      gets its pid and waits on the mutex without limit, then
//                                      this process tries it; "reused <next> <this>" with
//                                      the two results, or "no-pid-control <why>"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

const char* Text(WaitResult result) {
    return result == WaitResult::kSignalled   ? "taken"
           : result == WaitResult::kTimeout   ? "held"
           : result == WaitResult::kAbandoned ? "abandoned"
                                              : "failed";
}

// The next process of this pid namespace gets `pid`.
bool NextPidIs(pid_t pid) {
    std::FILE* last = std::fopen("/proc/sys/kernel/ns_last_pid", "w");
    if (last == nullptr) {
        return false;
    }
    bool ok = std::fprintf(last, "%d", static_cast<int>(pid - 1)) > 0;
    return std::fclose(last) == 0 && ok;
}

// A process whose pid (and main thread id) is that of a killed owner of the mutex must not
// find itself holding the mutex.
int ReuseOwnerPid(const std::string& name) {
    int ready[2];
    if (pipe(ready) != 0) {
        return 1;
    }
    pid_t owner = fork();
    if (owner == 0) {
        auto mutex = KernelMutex::Open(name, true, OpenMode::kCreateOrOpen);
        char c = mutex ? 'y' : 'n';
        (void)!write(ready[1], &c, 1);
        for (;;) {
            pause();
        }
    }
    char c = 0;
    if (owner < 0 || read(ready[0], &c, 1) != 1 || c != 'y') {
        Say("failed");
        return 1;
    }
    // A handle of this process keeps the object (and the dead owner's state) alive.
    auto mine = KernelMutex::Open(name, false, OpenMode::kOpenExisting);
    kill(owner, SIGKILL);
    waitpid(owner, nullptr, 0);
    if (!mine || !NextPidIs(owner)) {
        std::printf("no-pid-control %s\n", std::strerror(errno));
        return 0;
    }
    pid_t heir = fork();
    if (heir == 0) {
        auto mutex = KernelMutex::Open(name, false, OpenMode::kOpenExisting);
        if (!mutex) {
            c = 'f';
        } else {
            // Its first wait may report the abandonment; the second then takes it.
            WaitResult first = mutex->Wait(-1);
            if (first == WaitResult::kAbandoned) {
                first = mutex->Wait(-1);
            }
            c = first == WaitResult::kSignalled ? 't' : 'f';
        }
        (void)!write(ready[1], &c, 1);
        for (;;) {
            pause();
        }
    }
    if (heir != owner) {
        kill(heir, SIGKILL);
        std::printf("no-pid-control the next pid was %d, not %d\n", static_cast<int>(heir),
                    static_cast<int>(owner));
        return 0;
    }
    if (read(ready[0], &c, 1) != 1) {
        c = 'f';
    }
    WaitResult other = mine->Wait(0);
    if (other == WaitResult::kAbandoned) {
        other = mine->Wait(0);
    }
    std::printf("reused %s %s\n", c == 't' ? "taken" : "failed", Text(other));
    std::fflush(stdout);
    kill(heir, SIGKILL);
    waitpid(heir, nullptr, 0);
    return 0;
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
        Say(Text(result));
        return result == WaitResult::kSignalled && !mutex->Release() ? 1 : 0;
    }
    if (command == "wait-events" && argc == 4) {
        auto event = KernelEvent::Open(name, false, false, OpenMode::kCreateOrOpen);
        char line[64];
        while (event && std::fgets(line, sizeof line, stdin) != nullptr) {
            Say("ready");
            WaitResult result = event->Wait(std::atoi(argv[3]));
            Say(result == WaitResult::kSignalled ? "signalled"
                : result == WaitResult::kTimeout ? "timeout"
                                                 : "failed");
        }
        return event ? 0 : 1;
    }
    if (command == "signal-events") {
        char line[64];
        while (std::fgets(line, sizeof line, stdin) != nullptr) {
            auto event = KernelEvent::Open(name, false, false, OpenMode::kOpenExisting);
            bool pulse = std::strncmp(line, "pulse", 5) == 0;
            bool done = event && (pulse ? event->Pulse() : event->Set());
            Say(!done ? "missing" : pulse ? "pulsed" : "set");
        }
        return 0;
    }
    if (command == "reuse-owner-pid") {
        return ReuseOwnerPid(name);
    }
    if (command == "pulse-event") {
        auto event = KernelEvent::Open(name, false, false, OpenMode::kOpenExisting);
        Say(event && event->Pulse() ? "pulsed" : "missing");
        return 0;
    }
    return 2;
}
