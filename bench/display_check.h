#pragma once

// What a benchmark program that draws on $DISPLAY does without one: it says so once and ends with
// the exit status ctest counts as skipped, rather than running every case into an error.

namespace kestrel::bench {

// ctest's SKIP_RETURN_CODE for the benchmark programs.
inline constexpr int kSkipped = 77;

// True when the X display can be opened; otherwise says so on stderr, naming the program.
bool HaveDisplayOrSay(const char* program);

}  // namespace kestrel::bench
