#pragma once

namespace kestrel::testing {

// For tests of what the system refuses (read-only directories, unreadable files), which it never
// refuses root. Run as root, the current test runs again in a child of this test program as
// user nobody, in a test root of its own, and the child's result becomes this test's. True when
// the caller must return at once: the child ran the test, or no other user can run it here (a
// user namespace that maps only root, a program that nobody cannot reach), and the test is then
// skipped, saying why. False when this process is not root: the test runs here.
//
//   TEST(IniFileTest, ReadOnlyDirectoryRefusesTheRewrite) {
//       if (testing::RunUnprivileged()) {
//           return;
//       }
//       ...
bool RunUnprivileged();

}  // namespace kestrel::testing
