// main() of every test program: a private world per test process.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/test_root.h"

int main(int argc, char** argv) {
    const std::string& root = kestrel::testing::TestRoot();
    setenv("KESTREL_ROOT", root.c_str(), 1);
    setenv("KESTREL_PLATFORM", (root + "/platform.ini").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("XDG_STATE_HOME", (root + "/state").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
    // Loopback only, and no pinning: under a parallel ctest every process would share CPU 0.
    setenv("KESTREL_BROADCASTTARGETS", "127.255.255.255", 0);
    setenv("KESTREL_PINTHREADS", "0", 0);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
