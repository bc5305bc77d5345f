#pragma once

namespace kestrel {

// A one-shot creation hook that gives the next window created the dialog style (bit 0 of its
// creation data). Form windows install it just before they create their window and remove it
// just after, so that a creation that failed before the hook ran leaves it to no other window.
void InstallFormStyleHook();
void FormStyleHook(void* creationData);
// Uninstalls the hook when it is still installed; another hook is left alone.
void RemoveFormStyleHook();

}  // namespace kestrel
