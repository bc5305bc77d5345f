#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "comm/attribute_check_table.h"
#include "comm/message.h"
#include "foundation/status.h"

namespace kestrel {

// Turns a Message into one WREN request text and server texts back into message contents:
//
//   prefix "|1|" community "|" type "|" header-rest *( item "|" )
//   header-rest = id "|" status "|" group "|"  (types 0, 1, 2, 8, 9)
//               | "ServerName|" id "|"         (type 3)
//               | nothing                      (types 4 to 7)
//   item        = code *( TAB subcode "~" subtext ) "~" value
//
// The prefix is the byte length of the whole text, its own digits included, at least three
// digits. The format has no escaping, so Encode refuses texts that hold a separator.
//
// A codec is also the attribute table. Each link and each finder owns one; the current
// message is shared state, so its owner decodes under its own lock.
class WrenCodec : public AttributeCheckTable {
  public:
    WrenCodec();
    ~WrenCodec() override;

    // Builds the request text into the message's first transaction (made when there is none) and
    // returns 0. Returns kSeparatorInValue and leaves the request as it was when an item value or a
    // sub-value text holds "|", "~", a tab, CR, LF or NUL, or the community "|", CR, LF or NUL: the
    // receiver would split such a text into other fields or items.
    virtual Status Encode(Message* message);
    // kUnknownCode without encoding when an item's code has no record in the table; else Encode.
    virtual Status CheckedEncode(Message* message);
    // Decodes the transaction's reply into the current message: its community, id, status and
    // group and the values and sub-values of the items the reply names. kBadHeader, with the
    // message untouched, for a bad header or a text that does not end with "|" (cut short); else
    // 0. The first bad reply of a run is reported to the error log, the others of the run not.
    virtual Status DecodeReply(Transaction* transaction);
    // A new message from a pushed text or a discovery answer, owned by the caller; null when the
    // header is bad, names another protocol version or the text does not end with "|" (reported
    // once per run of such texts, as DecodeReply's).
    virtual std::unique_ptr<Message> DecodeNew(std::string_view text);

    // The text Encode would store (no checks); for callers that need the bytes alone.
    static std::string EncodeText(const Message& message);
    // Whether a request can carry the value: none of the protocol's separators, no line break.
    static bool CanCarry(std::string_view value);
    // The prefixed text for a body (everything after the length digits).
    static std::string WithLengthPrefix(std::string_view body);

    // Fills the table; run by the constructor.
    void BuildCheckTable();

    static constexpr std::size_t kMaxCommunitySent = 31;
    static constexpr std::size_t kMaxCommunityRead = 511;
    static constexpr std::size_t kMaxNumberField = 63;
    static constexpr const char* kDefaultCommunity = "meadow";
    static constexpr const char* kVersion = "1";

  private:
    static void ReportBadRun(std::atomic<bool>& inRun, const std::string& text);

    // Whether the last reply, or the last pushed text, was bad: a run of them is told once.
    std::atomic<bool> badReplies_{false};
    std::atomic<bool> badPushes_{false};
};

}  // namespace kestrel
