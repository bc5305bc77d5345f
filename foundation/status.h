#pragma once

// The program-wide status codes. 0 is success; every other value names one failure. The
// numbers are fixed: they travel between the programs and are compared by callers.

#include <cstdint>

namespace kestrel::status {

inline constexpr int32_t kOk = 0;                      // success
inline constexpr int32_t kLinkLost = 3;                // link marked lost: nothing was sent
inline constexpr int32_t kNotResolved = 4;             // name not resolved, or no value and no default
inline constexpr int32_t kBadHeader = 5;               // bad message header, or no observer list for the code
inline constexpr int32_t kCannotOpen = 7;              // file, port or pipe cannot be opened
inline constexpr int32_t kWriteFailed = 10;            // write or send failed, or no command channel
inline constexpr int32_t kReadFailed = 11;             // read failed, no reply or empty reply
inline constexpr int32_t kTimeout = 12;                // time-out
inline constexpr int32_t kItemNotAccepted = 13;        // item type not accepted by the message
inline constexpr int32_t kNoCommandMode = 14;          // the UPS did not answer the command-mode request
inline constexpr int32_t kUnknownCode = 32;            // unknown attribute code, or no link or finder could be made
inline constexpr int32_t kLinkBusy = 34;               // link busy or exchange failed
inline constexpr int32_t kNoDirectory = 35;            // path without an existing directory
inline constexpr int32_t kCannotRemove = 37;           // file cannot be removed
inline constexpr int32_t kCannotMove = 38;             // file cannot be moved or copied
inline constexpr int32_t kNoSchemaRow = 42;            // no schema row for the configuration id
inline constexpr int32_t kNotInCache = 43;             // no such section or key in the configuration cache
inline constexpr int32_t kDefaultUsed = 44;            // the default was used
inline constexpr int32_t kConfigMissing = 45;          // configuration file missing
inline constexpr int32_t kNotConnected = 46;           // not connected, access denied, or a file or its temporary copy cannot be opened
inline constexpr int32_t kValueRefused = 47;           // name or value refused: it holds a line break
inline constexpr int32_t kNoIniSection = 48;           // no such INI section
inline constexpr int32_t kNoIniKey = 49;               // no such INI key, or host not listed
inline constexpr int32_t kSeparatorInValue = 50;       // a value holds a protocol separator or line break: not sent
inline constexpr int32_t kNoCodec = 52;                // no codec
inline constexpr int32_t kSignalled = 54;              // event signalled, or mutex not acquired
inline constexpr int32_t kWaitTimeout = 55;            // wait timed out
inline constexpr int32_t kCannotCreateObject = 57;     // kernel object cannot be created
inline constexpr int32_t kKernelCallFailed = 58;       // kernel call failed
inline constexpr int32_t kCacheEmpty = 60;             // record cache empty
inline constexpr int32_t kCloseFailed = 62;            // port cannot be closed
inline constexpr int32_t kAlreadyRegistered = 67;      // already registered
inline constexpr int32_t kBeyondEnd = 69;              // record position beyond the end
inline constexpr int32_t kServiceNotRunning = 70;      // service not running
inline constexpr int32_t kThreadNotStarted = 73;       // thread cannot be started
inline constexpr int32_t kMailslotWriteFailed = 75;    // mailslot write failed
inline constexpr int32_t kMailslotOpenFailed = 76;     // mailslot open failed
inline constexpr int32_t kMailslotCreateFailed = 77;   // mailslot create failed
inline constexpr int32_t kMailslotReadFailed = 78;     // mailslot read failed
inline constexpr int32_t kMailslotCloseFailed = 79;    // mailslot close failed
inline constexpr int32_t kRpcCloseRefused = 86;        // local RPC close refused
inline constexpr int32_t kRpcOpenRefused = 87;         // local RPC open refused; also: library not initialised
inline constexpr int32_t kCannotPin = 115;             // thread cannot be bound to the first processor
inline constexpr int32_t kAccessListFailed = 116;      // access list cannot be set
inline constexpr int32_t kSocketNotCreated = 117;      // socket not created
inline constexpr int32_t kNoSocket = 120;              // no socket to close
inline constexpr int32_t kSocketOptionRefused = 121;   // socket option refused
inline constexpr int32_t kSendFailed = 122;            // send failed
inline constexpr int32_t kReceiveFailed = 123;         // wait or receive failed
inline constexpr int32_t kBindRefused = 127;           // bind refused
inline constexpr int32_t kConnectFailed = 128;         // connect failed
inline constexpr int32_t kPeerClosed = 131;            // peer closed the connection
inline constexpr int32_t kSocketsUnusable = 133;       // Windows Sockets unusable
inline constexpr int32_t kNoRpcBinding = 140;          // no RPC binding
inline constexpr int32_t kNoRegisterTarget = 142;      // no target for a registration
inline constexpr int32_t kNoUnregisterTarget = 143;    // no target for an unregistration
inline constexpr int32_t kNoHostName = 144;            // no host name
inline constexpr int32_t kHostLookupFailed = 145;      // host name resolution failed
inline constexpr int32_t kAddressLookupFailed = 146;   // host name resolution failed (address form)
inline constexpr int32_t kExceptionCaught = 1064;      // exception caught

}  // namespace kestrel::status
