/*
 * Pins the status list in foundation/status.def against a literal copy and checks that
 * status::StatusName agrees with it. The first test expands the list into a vector through a
 * macro, compares that vector with the copy as a whole, then looks up each number. The second
 * covers what the list itself does not show: constants that share a number with a listed one, and
 * numbers that have no name.
 */
#include "foundation/status.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string_view>
#include <vector>

namespace kestrel {
namespace {

// The defaulted comparison compares the name by its characters, because string_view does, so
// literals from two different places still match.
struct Named {
    int32_t value;
    std::string_view name;
    bool operator==(const Named&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Named.
// Without it a failed comparison would print the raw bytes of each entry.
void PrintTo(const Named& code, std::ostream* out) {
    *out << code.value << " " << code.name;
}

// The numbers travel between the programs, and most tests compare against the constants, so a
// changed number would go unnoticed: the whole list is pinned here.
TEST(StatusTest, EveryCodeKeepsItsNumberAndName) {
    // clang-format off
    const std::vector<Named> pinned = {
        {0, "kOk"}, {1, "kCannotAllocate"}, {3, "kLinkLost"}, {4, "kNotResolved"},
        {5, "kBadHeader"}, {6, "kValueKept"}, {7, "kCannotOpen"}, {8, "kNotAvailable"},
        {10, "kWriteFailed"},
        {11, "kReadFailed"}, {12, "kTimeout"}, {13, "kItemNotAccepted"}, {14, "kNoCommandMode"},
        {15, "kNotAcknowledged"}, {16, "kUnavailable403"}, {17, "kUnavailable404"},
        {18, "kUnavailable405"}, {19, "kUnavailable409"}, {20, "kRefused408"},
        {21, "kUnavailable408"}, {26, "kRefused10"}, {32, "kUnknownCode"}, {33, "kBadAnswer"},
        {34, "kLinkBusy"}, {35, "kNoDirectory"}, {37, "kCannotRemove"}, {38, "kCannotMove"},
        {42, "kNoSchemaRow"}, {43, "kNotInCache"}, {44, "kDefaultUsed"}, {45, "kConfigMissing"},
        {46, "kNotConnected"}, {47, "kValueRefused"}, {48, "kNoIniSection"}, {49, "kNoIniKey"},
        {50, "kSeparatorInValue"}, {52, "kNoCodec"}, {54, "kSignalled"}, {55, "kWaitTimeout"},
        {57, "kCannotCreateObject"}, {58, "kKernelCallFailed"}, {60, "kCacheEmpty"},
        {62, "kCloseFailed"}, {67, "kAlreadyRegistered"}, {68, "kNoAnswer"}, {69, "kBeyondEnd"},
        {70, "kServiceNotRunning"}, {73, "kThreadNotStarted"}, {75, "kMailslotWriteFailed"},
        {76, "kMailslotOpenFailed"}, {77, "kMailslotCreateFailed"}, {78, "kMailslotReadFailed"},
        {79, "kMailslotCloseFailed"}, {83, "kNotLoggedIn"}, {84, "kRefusedSilently"},
        {86, "kRpcCloseRefused"}, {87, "kRpcOpenRefused"}, {100, "kTableFull"},
        {115, "kCannotPin"}, {116, "kAccessListFailed"}, {117, "kSocketNotCreated"},
        {120, "kNoSocket"}, {121, "kSocketOptionRefused"}, {122, "kSendFailed"},
        {123, "kReceiveFailed"}, {127, "kBindRefused"}, {128, "kConnectFailed"},
        {131, "kPeerClosed"}, {133, "kSocketsUnusable"}, {140, "kNoRpcBinding"},
        {142, "kNoRegisterTarget"}, {143, "kNoUnregisterTarget"}, {144, "kNoHostName"},
        {145, "kHostLookupFailed"}, {146, "kAddressLookupFailed"}, {147, "kFileFailed"}, {1064, "kExceptionCaught"}, {1223, "kConnectCancelled"}};
    // clang-format on
    std::vector<Named> listed;
// Each entry of the list becomes one push_back, with #name turning the identifier into text. The
// macro has to be defined before the include.
#define KESTREL_STATUS(name, value) listed.push_back({value, #name});
#include "foundation/status.def"
    // Vector equality covers length and order too, so a status added to the list needs its row at
    // the same position in pinned.
    EXPECT_EQ(listed, pinned);
    // Two entries with the same number would fail here, since a lookup by number can give only one
    // name. Aliases therefore stay out of the list.
    for (const Named& code : listed) {
        EXPECT_EQ(status::StatusName(code.value), code.name);
    }
}

TEST(StatusTest, AliasesAndNumbersWithoutAName) {
    static_assert(status::kBadAnswer220 == status::kNoDirectory);
    static_assert(status::kNoChildList == status::kNoDirectory);
    static_assert(status::kNotListed == status::kTableFull);
    static_assert(status::kNoMenuTree == status::kNoDirectory);
    static_assert(status::kKeyMissing == status::kConfigMissing);
    static_assert(status::kNoServerAnswered == status::kRpcOpenRefused);
    // The lookup sees only the number: kBadAnswer220 is 35, so the name that comes back is the one
    // listed for 35.
    EXPECT_EQ(status::StatusName(status::kBadAnswer220), "kNoDirectory");
    EXPECT_EQ(status::StatusName(status::kNotListed), "kTableFull");
    // One number below the range, three gaps (36 lies between 35 and 37) and both neighbours of
    // 1064. A number without a name gives an empty text.
    for (int32_t unnamed : {-1, 2, 9, 36, 1063, 1065}) {
        EXPECT_EQ(status::StatusName(unnamed), "") << unnamed;
    }
}

}  // namespace
}  // namespace kestrel
