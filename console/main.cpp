/*
 * Starts the console program with a user-interface factory that outlives the run.
 */
#include "comm/program_entry.h"
#include "console/console_ui_factory.h"

int main(int argc, char** argv) {
    kestrel::ConsoleUiFactory ui;
    return kestrel::RunConsoleProgram(argc, argv, &ui);
}
