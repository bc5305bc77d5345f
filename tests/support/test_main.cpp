// main() of every test program: a private world per test.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/test_root.h"

namespace {

// A fresh root before each test's fixture is made, and away with it after the test: a test
// program run whole behaves as each of its tests run alone.
class FreshRootPerTest : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { kestrel::testing::EnterFreshRoot(); }
    void OnTestEnd(const testing::TestInfo&) override { kestrel::testing::LeaveRoot(); }
};

}  // namespace

int main(int argc, char** argv) {
    // Loopback only, and no pinning: under a parallel ctest every process would share CPU 0.
    setenv("KESTREL_BROADCASTTARGETS", "127.255.255.255", 0);
    setenv("KESTREL_PINTHREADS", "0", 0);
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new FreshRootPerTest);
    kestrel::testing::LeaveRoot();  // the process's own directory until the first test
    return RUN_ALL_TESTS();
}
