#pragma once

/*
 * libwren32: the Kestrel client communications core for other programs.
 *
 * A program calls InitClient once with the name of the UPS server host to attach to; the other
 * functions then read and write the server's attributes, send group messages and register
 * observers through the library's one client object, which lives until the process ends or the
 * program unloads the library.
 *
 * Every function returns a status code: 0 success, otherwise one of these (the server's own
 * status of a request passes through as well):
 *     1  InitClient: the client object cannot be made
 *     3  the connection was found lost: nothing was sent
 *     5  a group call without a message
 *    10  no connection to write on, or a write that failed
 *    11  no reply, an empty one, or one that could not be read (a malformed or over-long reply)
 *    34  the client was losing the server: nothing was sent
 *    46  not connected: no server is attached (also once the process is ending)
 *    47  a write whose reply could not be read as one message (a value of about 65,500
 *        characters or more): refused before it is sent, the connection stays
 *    87  InitClient has not made the client object (or runs in a child made by fork(), see
 *        below); from InitClient: no attempt to attach was answered
 *   122  a send that failed
 *   123  a wait or receive that failed
 *   128  the server's connection could not be made
 *   142, 143  a registration or unregistration without an observer
 *   144  an attach without a host name
 *   145  an attach to a name that does not resolve
 *  1064  an internal failure: no exception ever leaves the library
 * A read of a code the server does not know answers 0 with an empty value.
 *
 * How long a call takes (the request's own exchange; calls of other threads wait for it):
 *   - the server answers: about a round trip;
 *   - the server is gone (its connection closed or refused): the call that meets it fails at
 *     once, and from then on every request answers 46 at once;
 *   - the server is hung (stopped, silent): 11 after 10 seconds;
 *   - the server answers only part of a reply: 11 after 4 seconds more;
 *   - InitClient with no server there: 87 after about 3 seconds (four attempts a second apart,
 *     each with the times above).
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
 * then on. The caller attaches again with NrvSet(7037, hostName), as often as it likes. An
 * attach answers 0 only when the server answered it (the observers then stay registered); while
 * the server still misbehaves it answers the failure (11, 128, ...). An attach that fails before
 * any connection is tried (144, 145, or 46 for a host the client may not use) keeps the server
 * attached before; one that fails later leaves the client without a server, requests answering
 * 46, and only 128 tells the observers of 207 "381" once more.
 *
 * fork(): a child has none of the client's threads, and the parent's connection must stay the
 * parent's. In a child every function answers 87 at once, InitClient included, and the child's
 * exit leaves the parent's client alone: a child may exit or exec, nothing else of the library.
 *
 * At process exit, and when the program unloads the library with dlclose, the library stops its
 * threads and frees its client before the host's earlier exit handlers and static objects go,
 * unless a call is still in progress then; calls made after that answer 46. A program unloads
 * the library only when none of its threads is in a call and no observer is registered.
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

/*
 * Writes attribute `code`; code 7037 attaches the client to the server named by `value` (see "A
 * lost server" above). 47 for a value too long for the server's reply to be read.
 */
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
