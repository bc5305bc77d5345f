/*
 * Answers questions about the host and does small file and text chores, mostly by passing platform
 * calls on and turning their results into status codes or plain numbers. Host name and address
 * look-ups first consult the gate in gGate, a process-wide pointer that starts at the built-in one
 * and is swapped by SetLookupGate. ProtocolMask reports nothing unless a trial socket start
 * succeeds.
 */
#include "foundation/system_query.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "foundation/status.h"
#include "foundation/text.h"
#include "platform/config/path.h"
#include "platform/config/settings.h"
#include "platform/config/system_info.h"
#include "platform/net/sockets.h"

namespace kestrel {

namespace {

class BuiltInGate : public LookupGate {
  public:
    std::string TcpIpSetting() const override { return "Yes"; }
    bool LookupsMayUseNetwork() const override { return platform::NetworkPresent(); }
};

const BuiltInGate kBuiltInGate;
// Borrowed, not owned: a look-up loads the pointer once and keeps using that gate, so a replaced
// gate must outlive the calls already running.
std::atomic<const LookupGate*> gGate{&kBuiltInGate};

}  // namespace

int32_t RemoveFile(const char* path) {
    if (path == nullptr) {
        return -1;
    }
    std::string native = platform::NativePath(path);
    return native.empty() ? -1 : std::remove(native.c_str()) == 0 ? 0 : -1;
}

uint32_t ParseHex(const char* text) {
    if (text == nullptr) {
        return 0;
    }
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text += 2;
    }
    uint64_t value = 0;
    for (; HexDigit(*text) >= 0; ++text) {
        value = value * 16 + static_cast<uint64_t>(HexDigit(*text));
        // Testing after each digit keeps value within 36 bits, so the 64-bit sum cannot wrap
        // however long the text is; 1FFFFFFFF stops here at its ninth digit.
        if (value > UINT32_MAX) {
            return UINT32_MAX;
        }
    }
    return static_cast<uint32_t>(value);
}

void ReplaceString(char*& slot, const char* text) {
    if (text == nullptr) {
        delete[] slot;
        slot = nullptr;
        return;
    }
    std::size_t length = std::strlen(text);
    // The buffer's real size is not recorded, so the current text's length stands for it: after
    // "abcdef" and then "ab", storing "abcd" allocates again.
    if (slot == nullptr || std::strlen(slot) < length) {
        char* copy = new char[length + 1];
        std::memcpy(copy, text, length + 1);
        delete[] slot;
        slot = copy;
        return;
    }
    // memmove, because text may be a part of slot itself; the extra byte carries the closing zero.
    std::memmove(slot, text, length + 1);
}

Status ComputerName(std::string& out) {
    out = platform::ComputerName();
    return out.empty() ? Status::kNotResolved : Status::kOk;
}

Status LocalHostName(std::string& out) {
    std::string name;
    if (ComputerName(name) != Status::kOk) {
        out.clear();
        return Status::kNotResolved;
    }
    // Without a dot, find gives npos and substr keeps the whole name; "pc7.lan" becomes "PC7".
    out = Upper(name.substr(0, name.find('.')));
    return Status::kOk;
}

int32_t OsKind() {
    return platform::OsKind();
}

Status StartWinsock() {
    return platform::WsaStartup() == 0 ? Status::kOk : Status::kSocketsUnusable;
}
void StopWinsock() {
    (void)platform::WsaCleanup();
}  // nothing to stop: always 0

Status WinsockUsable() {
    Status result = StartWinsock();
    StopWinsock();
    return result;
}

int32_t ProtocolMask() {
    if (WinsockUsable() != Status::kOk) {
        return 0;
    }
    int32_t mask = kProtocolTcp | kProtocolUdp;
    if (platform::IpxEmulation()) {
        mask |= kProtocolIpx | kProtocolSpx;
    }
    return mask;
}

int32_t IsDottedAddress(const char* text) {
    if (text == nullptr) {
        return 0;
    }
    int pieces = 0;
    const char* p = text;
    while (*p != '\0') {
        if (*p == '.') {
            ++p;
            continue;
        }
        int value = 0;
        for (; *p != '\0' && *p != '.'; ++p) {
            if (*p < '0' || *p > '9') {
                return 0;
            }
            // The cap keeps a long run of digits from overflowing int yet still fails the range
            // test: 999 goes 9, 99, 256, while 007 ends at 7.
            value = std::min(value * 10 + (*p - '0'), 256);  // leading zeros allowed
        }
        if (value > 255 || ++pieces > 4) {
            return 0;
        }
    }
    return pieces == 4 ? 1 : 0;
}

void SetLookupGate(const LookupGate* gate) {
    gGate = gate != nullptr ? gate : &kBuiltInGate;
}

std::string HostNameOf(const char* dottedAddress) {
    const LookupGate* gate = gGate;
    if (dottedAddress == nullptr || strcasecmp(gate->TcpIpSetting().c_str(), "Yes") != 0 ||
        !gate->LookupsMayUseNetwork()) {
        return {};
    }
    return platform::LookUpHostName(dottedAddress).value_or("");
}

std::string AddressOf(const char* hostName) {
    const LookupGate* gate = gGate;
    // Looser than HostNameOf: a setting that is neither Yes nor No, such as an empty one, blocks
    // host names but lets addresses be looked up.
    if (hostName == nullptr || strcasecmp(gate->TcpIpSetting().c_str(), "No") == 0 ||
        !gate->LookupsMayUseNetwork()) {
        return {};
    }
    return platform::LookUpAddress(hostName).value_or("");
}

}  // namespace kestrel
