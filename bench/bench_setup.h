#pragma once

// What every benchmark program that starts peers does first.

#include <sched.h>
#include <stdlib.h>

#include <string>

#include "tests/support/test_root.h"

namespace kestrel::bench {

// Every thread and process of the run on the first `count` processors it may use (the children
// inherit them): where the peers would run otherwise decides the figures, since a wake-up on
// another processor of a virtual machine costs tens of microseconds.
inline void PinToProcessors(int count) {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
        return;
    }
    cpu_set_t chosen;
    CPU_ZERO(&chosen);
    for (int cpu = 0; cpu < CPU_SETSIZE && count > 0; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &chosen);
            --count;
        }
    }
    (void)sched_setaffinity(0, sizeof chosen, &chosen);  // unpinned figures are still figures
}

inline void PinToOneProcessor() {
    PinToProcessors(1);
}

// A private world, as every test program has; the library's own pinning is left off.
inline void UsePrivateRoot() {
    const std::string& root = testing::TestRoot();
    setenv("KESTREL_ROOT", root.c_str(), 1);
    setenv("KESTREL_PLATFORM", (root + "/platform.ini").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("XDG_STATE_HOME", (root + "/state").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
    setenv("KESTREL_PINTHREADS", "0", 0);
}

}  // namespace kestrel::bench
