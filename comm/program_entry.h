#pragma once

// The console program's start, as a function its main calls with the command line.

#include <cstdint>

namespace kestrel {

class UiFactory;

// Holds the instance mutex "NRVKestrelInstance" while it runs (another console holding it does
// not stop the start), installs the Ctrl-C handler, creates the client runtime and runs it
// with `ui`. Returns 1 when the user interface has ended or when the configuration file is
// missing (nothing runs then), -1 when an exception escaped.
int RunConsoleProgram(int argc, char** argv, UiFactory* ui);

}  // namespace kestrel
