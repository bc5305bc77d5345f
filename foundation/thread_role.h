#pragma once

// The user-interface thread never waits on a server: a debug check of it. The program's
// user-interface thread says which it is; a server exchange asks. The check is made when the
// environment has KESTREL_CHECK_THREAD_ROLES=1 (the test runs set it) and then ends the process
// with a message, so that no change brings a wait back unnoticed.

namespace kestrel {

// The calling thread is (`on`) or is no longer the program's user-interface thread.
void MarkUserInterfaceThread(bool on);
bool OnUserInterfaceThread();
// With the check on, `what` started on the user-interface thread ends the process.
void CheckOffUserInterfaceThread(const char* what);

}  // namespace kestrel
