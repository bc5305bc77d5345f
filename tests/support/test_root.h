#pragma once

#include <string>

namespace kestrel::testing {

// The private directory the running test lives in. test_main gives every test a fresh one
// (below one directory per test process) and points KESTREL_ROOT (and the XDG directories) at
// it before the test's fixture is made, so that every platform module and every child process
// started by the test sees a world of its own, and a test never sees what an earlier test of
// the same program left. Removed after the test unless KESTREL_KEEP_ROOT is set.
const std::string& TestRoot();

// Makes a new, empty directory the test root and points the environment at it.
void EnterFreshRoot();
// Removes the current test root (unless KESTREL_KEEP_ROOT is set).
void LeaveRoot();

// Writes `text` to `path` (relative paths are taken below TestRoot()), creating directories.
void WriteFile(const std::string& path, const std::string& text);

// The whole content of a file, or an empty text when it cannot be read.
std::string ReadFile(const std::string& path);

}  // namespace kestrel::testing
