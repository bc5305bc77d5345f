#pragma once

// Running the current test again in a child of this test program, whose result becomes this
// test's. Both answer true when the caller must return at once (the child ran the test, or it
// cannot run here and the test is skipped, saying why), false when the test runs here:
//
//   TEST(IniFileTest, ReadOnlyDirectoryRefusesTheRewrite) {
//       if (testing::RunUnprivileged()) {
//           return;
//       }
//       ...

namespace kestrel::testing {

// For tests of what the system refuses (read-only directories, unreadable files), which it
// never refuses root: run as root, the test runs as user nobody, in a test root of its own. It
// is skipped where no other user can be had (a user namespace that maps only root) or nobody
// may not run the program. False when this process is not root.
bool RunUnprivileged();

// For tests of state that lives as long as the process (a library's client, the toolkit's
// display connection): when the program runs more tests than this one, the test runs alone in a
// process of its own. False when it is the only test of this run.
bool RunInOwnProcess();

}  // namespace kestrel::testing
