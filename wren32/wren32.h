#pragma once

/*
 * libwren32: the Kestrel client communications core for other programs.
 *
 * A program calls InitClient once with the name of the UPS server host to attach to; the other
 * functions then read and write the server's attributes, send group messages and register
 * observers through the library's one client object, which lives until the process ends.
 *
 * Every function returns a status code: 0 success, 87 before InitClient has made the client
 * object, otherwise the code of the client communications (46 not connected, 34 link busy or
 * failed, the server's own status, ...). No exception ever leaves the library: an internal
 * failure answers 1064.
 *
 * C programs can include this header and call every function; the message and observer
 * arguments are then opaque pointers that C++ code made. C++ callers build messages and
 * observers from the library's own classes (kestrel::Message, kestrel::Observable), declared in
 * the headers included below, with the same compiler the library was built with.
 *
 * Threads: the calls are synchronous and run on the caller's thread. Observers are called on the
 * library's own threads (poll, alert, timer and server-finder threads); only the updates that
 * an attach makes itself (7008 server changed, 207 = 381 when the connection could not be made)
 * come on the thread that called InitClient or NrvSet of 7037. An observer must return promptly
 * and must not block on a request to the same server (an NrvGet, NrvSet or group call from
 * inside Notify): the link it would wait for may be the one calling it.
 *
 * A lost server: when a request fails, or the connection that carries the server's pushed
 * values breaks and cannot be made again, the observers of attribute 207 are told once with the
 * value "381" (communication lost) and the client lets the server go: requests answer 46 from
 * then on. The caller attaches again with NrvSet(7037, hostName), as often as it likes (once the
 * server answers, that returns 0 and the observers stay registered).
 *
 * At process exit the library stops its threads before the host's earlier exit handlers and
 * static objects go, unless a call is still in progress then; calls made after that answer 46.
 */

#include <stdint.h>

#define WREN32_EXPORT __attribute__((visibility("default")))

/*
 * The most NrvGet writes into the caller's buffer, the terminating zero included: a longer
 * value is cut to WREN32_VALUE_MAX - 1 characters. A buffer of this size always suffices.
 */
#define WREN32_VALUE_MAX 100

#ifdef __cplusplus
#include "comm/message.h"
#include "foundation/attribute_update.h"
#include "foundation/observable.h"

typedef kestrel::Message WrenMessage;
typedef kestrel::Observable WrenObserver;

extern "C" {
#else
typedef struct WrenMessage WrenMessage;
typedef struct WrenObserver WrenObserver;
#endif

/*
 * Starts the client and attaches it to the server on `hostName`: 0 when attached, 87 when four
 * attempts one second apart all failed (the client keeps running, and NrvSet of 7037 may attach
 * it later), 1 when the client cannot be made. A later call reuses the running client and only
 * attaches again. When the configuration file KESTREL.INI is missing from the server directory
 * the client reports it and the process ends with exit code 1. The calling thread's processor
 * affinity is left as it was.
 */
WREN32_EXPORT int32_t InitClient(const char* hostName);

/*
 * Reads attribute `code` into `value`: at most WREN32_VALUE_MAX characters with the terminating
 * zero. The buffer is written only when the result is 0; a null buffer receives nothing.
 */
WREN32_EXPORT int32_t NrvGet(int32_t code, char* value);

/* Writes attribute `code`; code 7037 attaches the client to the server named by `value`. */
WREN32_EXPORT int32_t NrvSet(int32_t code, const char* value);

/*
 * Group requests: a message of type 0 or 8 (reads; its items receive the values) or 1 or 9
 * (writes) that the caller built and still owns. The result is the server's status or a failure
 * code; 5 for a null message.
 */
WREN32_EXPORT int32_t NrvGetGroup(WrenMessage* message);
WREN32_EXPORT int32_t NrvSetGroup(WrenMessage* message);

/*
 * Registers `observer` for every update of attribute `code` (its Notify is called on the
 * library's threads, see above); 142 for a null observer. The caller owns the observer and
 * unregisters it before deleting it; 143 for a null observer.
 */
WREN32_EXPORT int32_t NrvRegisterEventCallBack(int32_t code, WrenObserver* observer);
WREN32_EXPORT int32_t NrvUnRegisterEventCallBack(int32_t code, WrenObserver* observer);

#ifdef __cplusplus
}
#endif
