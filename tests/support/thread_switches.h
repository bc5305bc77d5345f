#pragma once

#include <dirent.h>
#include <sys/syscall.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kestrel::testing {

// The times a thread went to sleep so far (its voluntary context switches), read from its
// status file; -1 when the system does not tell.
inline int64_t VoluntarySwitchesIn(const char* statusPath) {
    std::FILE* status = std::fopen(statusPath, "r");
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

// The calling thread's voluntary switches so far, -1 when the system does not tell.
inline int64_t VoluntarySwitches() {
    return VoluntarySwitchesIn("/proc/thread-self/status");
}

// The voluntary switches so far of the thread `tid` of this process, -1 when not known.
inline int64_t VoluntarySwitchesOf(long tid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%ld/status", tid);
    return VoluntarySwitchesIn(path);
}

// The id of this process's one thread whose system name is `name`; -1 when there is none or
// more than one.
inline long ThreadNamed(const char* name) {
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) {
        return -1;
    }
    long found = -1;
    int count = 0;
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        char path[300];
        std::snprintf(path, sizeof path, "/proc/self/task/%s/comm", entry->d_name);
        std::FILE* file = std::fopen(path, "r");
        if (file == nullptr) {
            continue;
        }
        char line[64] = "";
        bool read = std::fgets(line, sizeof line, file) != nullptr;
        std::fclose(file);
        line[std::strcspn(line, "\n")] = '\0';
        if (read && std::strcmp(line, name) == 0) {
            found = std::strtol(entry->d_name, nullptr, 10);
            ++count;
        }
    }
    closedir(tasks);
    return count == 1 ? found : -1;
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
