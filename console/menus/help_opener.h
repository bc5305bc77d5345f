#pragma once

// The help page: where it lies and how the desktop is asked to show it.

#include <functional>
#include <string>
#include <vector>

namespace kestrel {

// The help page of a UPS server directory: "<directory>/help/intro.htm".
std::string HelpFilePath(const std::string& serverDirectory);

// Told, on the thread that waited for it, of a started program that ended with a status other
// than 0 (128 and the signal's number for one a signal ended).
using FailedEnd = std::function<void(int status)>;

// Starts a program found on the PATH with the argument vector (argv[0] is the program's name);
// no shell reads it. 0, or the errno of the failed start (ENOENT for a missing program).
using Spawner = std::function<int(const std::vector<std::string>& argv, const FailedEnd& failed)>;
// posix_spawnp; the program is collected when it ends, so it never lingers as a zombie.
[[nodiscard]] int SpawnDetached(const std::vector<std::string>& argv, const FailedEnd& failed = {});

// Asks the desktop to show the document: xdg-open with the path as its one argument.
[[nodiscard]] int OpenWithDesktop(const std::string& path, const FailedEnd& failed = {},
                                  const Spawner& spawn = SpawnDetached);

}  // namespace kestrel
