// kickoff: starts traywatch from the UPS server's directory unless it or another kickoff
// already runs. Its own arguments are passed on unchanged.

#include <string>
#include <vector>

#include "foundation/error_logger.h"
#include "kickoff/launcher.h"

int main(int argc, char** argv) {
    try {
        kestrel::ErrorLogger logger;
        return kestrel::KickoffMain(std::vector<std::string>(argv + 1, argv + argc));
    } catch (...) {
        return -1;
    }
}
