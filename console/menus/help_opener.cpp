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

int SpawnDetached(const std::vector<std::string>& argv, const FailedEnd& failed) {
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
    int refused = posix_spawnp(&pid, pointers[0], nullptr, nullptr, pointers.data(), environ);
    if (refused != 0) {
        return refused;
    }
    // xdg-open may stay as long as the browser it started; its end is waited for on a thread
    // of its own, which the end of the wait ends.
    std::thread([pid, failed] {
        int status = 0;
        pid_t ended = 0;
        while ((ended = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        if (ended != pid || !failed) {
            return;
        }
        if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
            failed(WEXITSTATUS(status));
        } else if (WIFSIGNALED(status)) {
            failed(128 + WTERMSIG(status));
        }
    }).detach();
    return 0;
}

int OpenWithDesktop(const std::string& path, const FailedEnd& failed, const Spawner& spawn) {
    return spawn({"xdg-open", path}, failed);
}

}  // namespace kestrel
