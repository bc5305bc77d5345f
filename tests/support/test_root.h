#pragma once

#include <string>

namespace kestrel::testing {

// The private directory this test process runs in. test_main creates it before any test and
// points KESTREL_ROOT (and the XDG directories) at it, so that every platform module and every
// child process started by the test sees its own world. Removed at exit unless
// KESTREL_KEEP_ROOT is set.
const std::string& TestRoot();

// Writes `text` to `path` (relative paths are taken below TestRoot()), creating directories.
void WriteFile(const std::string& path, const std::string& text);

// The whole content of a file, or an empty text when it cannot be read.
std::string ReadFile(const std::string& path);

}  // namespace kestrel::testing
