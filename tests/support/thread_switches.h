#pragma once

#include <sys/syscall.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>

namespace kestrel::testing {

// The times the calling thread went to sleep so far (its voluntary context switches), -1 when
// the system does not tell.
inline int64_t VoluntarySwitches() {
    std::FILE* status = std::fopen("/proc/thread-self/status", "r");
    if (status == nullptr) {
        return -1;
    }
    char line[256];
    int64_t count = -1;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::sscanf(line, "voluntary_ctxt_switches: %" SCNd64, &count) == 1) {
            break;
        }
    }
    std::fclose(status);
    return count;
}

// Whether the thread `tid` of this process sleeps in poll or ppoll at this moment.
inline bool ThreadWaitsInPoll(long tid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%ld/syscall", tid);
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr) {
        return false;
    }
    long number = -1;
    bool inPoll =
        std::fscanf(file, "%ld", &number) == 1 && (number == SYS_poll || number == SYS_ppoll);
    std::fclose(file);
    return inPoll;
}

}  // namespace kestrel::testing
