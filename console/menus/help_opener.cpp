#include "console/menus/help_opener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace kestrel {

std::string HelpFilePath(const std::string& serverDirectory) {
    return serverDirectory + "/help/intro.htm";
}

int SpawnDetached(const std::vector<std::string>& argv) {
    if (argv.empty()) {
        return EINVAL;
    }
    std::vector<std::string> copies = argv;
    std::vector<char*> pointers;
    for (std::string& argument : copies) {
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);
    pid_t pid = 0;
    int failed = posix_spawnp(&pid, pointers[0], nullptr, nullptr, pointers.data(), environ);
    if (failed != 0) {
        return failed;
    }
    // xdg-open may stay as long as the browser it started; its end is waited for on a thread
    // of its own, which the end of the wait ends.
    std::thread([pid] {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return 0;
}

int OpenWithDesktop(const std::string& path, const Spawner& spawn) {
    return spawn({"xdg-open", path});
}

}  // namespace kestrel
