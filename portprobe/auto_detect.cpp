/*
 * Wraps the probe in a C interface: the result's texts are copied into the caller's buffers, and
 * exceptions become a status code because they must not cross into C callers.
 */
#include "portprobe/auto_detect.h"

#include <cstring>
#include <string>

#include "foundation/status.h"
#include "portprobe/port_probe.h"

namespace {

// `out` needs room for `maxLength` + 1 bytes, so `lineMode` and `signalling` take 7 each; longer
// text is cut.
void CopyOut(const std::string& text, std::size_t maxLength, char* out) {
    if (out == nullptr) {
        return;
    }
    std::size_t length = text.size() < maxLength ? text.size() : maxLength;
    std::memcpy(out, text.data(), length);
    out[length] = '\0';
}

}  // namespace

extern "C" int32_t AutoDetect(const char* port, char* model, char* lineMode, char* signalling) {
    try {
        kestrel::DetectResult detect = kestrel::DetectUps(port != nullptr ? port : "");
        CopyOut(detect.model, kestrel::kModelLength, model);
        CopyOut(detect.lineMode, std::strlen("Normal"), lineMode);
        CopyOut(detect.signalling, std::strlen("Simple"), signalling);
        return detect.result;
    } catch (...) {
        return kestrel::status::kExceptionCaught;
    }
}
