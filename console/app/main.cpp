#include "comm/program_entry.h"
#include "console/app/console_ui_factory.h"

int main(int argc, char** argv) {
    kestrel::ConsoleUiFactory ui;
    return kestrel::RunConsoleProgram(argc, argv, &ui);
}
