#pragma once

// The two network gates: whether a server host may be used, and whether the network
// transports may be used at all.

#include <cstdint>

namespace kestrel {

// 1 granted, 0 denied. Granted for this computer's own name (any case), when the host's shared
// configuration file \\HOST\KESTREL\KESTREL.INI opens for appending (it is created when
// missing), or when the system reports no network. A name that cannot safely become part of a
// path is denied before anything is touched.
int32_t HostAccessGranted(const char* name);

// HostAccessGranted without the own-name shortcut: for a name that a remote sender reported,
// which it could have copied from our own query.
int32_t SharedAccessGranted(const char* name);

// 1 when the network transports may be used. Always on NT; on Windows 95/98 the Network key of
// the server's kestrel.ini must read "1", automatic dialling be off, the network component be
// installed and a network provider be ready.
int32_t NetworkUsable();

// Makes the name look-ups ask configuration id config_id::kTcpIp and NetworkUsable (see
// LookupGate). Called by whoever starts the client, before threads start resolving names;
// RemoveLookupGate undoes it.
void InstallLookupGate();
void RemoveLookupGate();

}  // namespace kestrel
