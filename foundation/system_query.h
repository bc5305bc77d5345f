#pragma once

// The system questions the rest of the program asks in one place: the computer's name, the
// operating system, the network protocols, name and address look-ups, and small file and text
// helpers.

#include <cstdint>
#include <string>

#include "foundation/status.h"

namespace kestrel {

// Removes a file (Windows or Linux form): 0 on success, non-zero otherwise.
[[nodiscard]] int32_t RemoveFile(const char* path);

// The text read as an unsigned hexadecimal number: a leading "0x" or "0X" allowed, reading
// stops at the first character that is not a hexadecimal digit; 0 when there is none. A
// number beyond 32 bits reads as 0xFFFFFFFF.
uint32_t ParseHex(const char* text);

// Keeps the owned text in `slot` (made with new[]) equal to `text`: a null text frees it and
// leaves the slot null; an empty slot or one too short gets a new copy; otherwise the text is
// copied over the old one in place.
void ReplaceString(char*& slot, const char* text);

// The computer's name: 0, or kNotResolved and an empty text when it cannot be read.
Status ComputerName(std::string& out);
// The computer's name cut at its first "." and in upper case: 0, or kNotResolved.
Status LocalHostName(std::string& out);
// 1 Win32s, 2 Windows NT, 3 Windows 95/98.
int32_t OsKind();

// Sockets need no start on this system: 0.
Status StartWinsock();
void StopWinsock();
// 0 when sockets can be used.
Status WinsockUsable();

// Installed protocols as bits.
inline constexpr int32_t kProtocolIpx = 1;
inline constexpr int32_t kProtocolSpx = 2;
inline constexpr int32_t kProtocolTcp = 4;
inline constexpr int32_t kProtocolUdp = 8;
// TCP and UDP, and IPX and SPX when they are emulated.
[[nodiscard]] int32_t ProtocolMask();

// 1 when the text, split at "." with empty pieces skipped, is four decimal numbers from 0 to
// 255; 0 otherwise.
int32_t IsDottedAddress(const char* text);

// What the name look-ups must ask first: configuration id config_id::kTcpIp (section
// Communication, key TcpIp) and whether they may go to the network. The configuration store and
// the client's network gate (NetworkUsable) install one; until then TcpIp reads "Yes" and the
// look-ups may use the network when the system reports one.
class LookupGate {
  public:
    virtual ~LookupGate() = default;
    virtual std::string TcpIpSetting() const = 0;
    virtual bool LookupsMayUseNetwork() const = 0;
};
// Not owned; null restores the built-in gate. Install before threads start asking.
void SetLookupGate(const LookupGate* gate);

// The host name of a dotted address, or empty; only when TcpIp reads "Yes" in any case and
// the network may be used.
std::string HostNameOf(const char* dottedAddress);
// The first address of a host as a dotted text, or empty; only when TcpIp does not read "No"
// in any case and the network may be used.
std::string AddressOf(const char* hostName);

}  // namespace kestrel
