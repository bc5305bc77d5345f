#pragma once

// The one export of libportprobe.so.

#include <stdint.h>

#define KESTREL_PORTPROBE_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

// Probes the serial port `port` (a device path, or a Windows name such as "COM1" that the
// platform settings map to a device) for a UPS. Fills `model` (at most 32 characters),
// `lineMode` ("Normal" or "PnP") and `signalling` ("Simple" or "Smart"), each with its
// terminating zero; a null buffer is left out. Returns 0 when a UPS answered; 7 the port cannot
// be opened; 10 a write failed; 11 a read failed, or the UPS answered command mode but neither a
// firmware nor a model query; 14 nothing answered the command-mode request; 1064 an internal
// failure.
KESTREL_PORTPROBE_EXPORT __attribute__((warn_unused_result)) int32_t AutoDetect(const char* port,
                                                                                char* model,
                                                                                char* lineMode,
                                                                                char* signalling);

#ifdef __cplusplus
}
#endif
