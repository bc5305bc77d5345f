/*
 * Checks the rules that decide where an attribute read is answered and when the UPS model may
 * stand in for the server, plus the reading of attach requests. The first tests feed plain codes,
 * results and texts to free functions through tables. The group tests run ReadItemsSingly over a
 * real Message, with a lambda in place of the server and a model whose answers are fetched from it
 * rather than written down here. The attach tests go from the raw request text to the decision
 * whether and where to connect.
 */
#include "console/rules/attribute_gateway.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "comm/message.h"
#include "comm/ups_model.h"
#include "foundation/status.h"

namespace kestrel {
namespace {

// A model whose signalling kind is fixed, so that no configuration is read.
class CommandSignalling : public UpsModel {
  public:
    explicit CommandSignalling(const std::string& code) : UpsModel(code) {}
    bool IsSimpleSignalling() const override { return false; }
};

// The route goes by exact code, not by range: 4 and 7009 have routes of their own, while their
// neighbours 5 and 7008 take the ordinary data source route.
TEST(AttributeGatewayTest, CodesTheConsoleAnswersItself) {
    EXPECT_EQ(RouteOfGet(4), GatewayRoute::kKeptModelCode);
    EXPECT_EQ(RouteOfGet(107), GatewayRoute::kConnectionKind);
    EXPECT_EQ(RouteOfGet(7012), GatewayRoute::kClientWidth);
    EXPECT_EQ(RouteOfGet(7013), GatewayRoute::kClientHeight);
    EXPECT_EQ(RouteOfGet(7049), GatewayRoute::kMainWindowHandle);
    // kDataSourceOnly is a separate answer from kDataSource, so a code moved between the two lists
    // fails here.
    EXPECT_EQ(RouteOfGet(7009), GatewayRoute::kDataSourceOnly);
    for (int32_t schedule : {8022, 150, 149}) {
        EXPECT_EQ(RouteOfGet(schedule), GatewayRoute::kDataSourceOnly) << schedule;
    }
    for (int32_t code : {0, 5, 78, 207, 210, 382, 2001, 7008, 7019, 7037, 10004}) {
        EXPECT_EQ(RouteOfGet(code), GatewayRoute::kDataSource) << code;
    }
}

// The fallback needs a model, a code other than 382, and either success with an empty text or
// kUnknownCode. Any other result in the table rules it out, whatever the text says.
TEST(AttributeGatewayTest, ModelFallbackOnlyWhereTheServerGaveNothing) {
    struct Case {
        int32_t code;
        int32_t result;
        const char* text;
        bool haveModel;
        bool fallback;
    };
    const Case cases[] = {
        {139, status::kOk, "280", true, false},        // the server's value stands
        {139, status::kOk, "", true, true},            // the server has nothing for it
        {139, status::kUnknownCode, "", true, true},   // a code it does not know
        {139, status::kNotResolved, "", true, false},  // a failed read is never a value
        {139, status::kTimeout, "", true, false},      // ... an unanswered one neither
        {139, status::kTimeout, "junk", true, false},  // whatever the buffer holds
        {10003, status::kTimeout, "", true, false},    // the user list: "empty" would delete
        {139, status::kLinkBusy, "", true, false},     // never after 34
        {139, status::kLinkBusy, "280", true, false},
        {382, status::kNotResolved, "", true, false},  // never for the link probe
        {382, status::kOk, "", true, false},
        {139, status::kNotResolved, "", false, false},  // no model yet
        {139, status::kOk, "", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UsesModelFallback(c.code, c.result, c.text, c.haveModel), c.fallback)
            << c.code << " result " << c.result << " text \"" << c.text << "\" model "
            << c.haveModel;
    }
}

// The first argument wins: with "Yes" there the second is not decisive, so both ("Yes", "Yes") and
// ("YES", "No") give 7018. Case is ignored but the whole word must match, which is why "Yes
// please" and "Y" fall through to 7015.
TEST(AttributeGatewayTest, ConnectionKindFrom141Then138) {
    EXPECT_EQ(ConnectionKindOf("Yes", "Yes"), 7018);
    EXPECT_EQ(ConnectionKindOf("YES", "No"), 7018);
    EXPECT_EQ(ConnectionKindOf("No", "yes"), 7017);
    EXPECT_EQ(ConnectionKindOf("", "Yes"), 7017);
    EXPECT_EQ(ConnectionKindOf("No", "No"), 7015);
    EXPECT_EQ(ConnectionKindOf("", ""), 7015);
    EXPECT_EQ(ConnectionKindOf("Yes please", "Y"), 7015);
}

TEST(AttributeGatewayTest, EventActionListsStayLocal) {
    for (int32_t code : {10004, 10020, 10024}) {
        EXPECT_FALSE(RegistersAtDataSource(code)) << code;
    }
    // 10003, 10005, 10021 and 10025 sit right beside the local codes, so a range test in place of
    // the exact codes would fail.
    for (int32_t code : {207, 210, 7008, 10003, 10005, 10021, 10025}) {
        EXPECT_TRUE(RegistersAtDataSource(code)) << code;
    }
}

// Starts each group test with five items that have no value yet, so a text found later was written
// by ReadItemsSingly.
class GroupFallbackTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (int32_t code : {139, 140, 78, 382, 141}) {
            // The message takes the item over through the unique_ptr. A fatal failure here makes
            // gtest skip the test body, which may therefore dereference what FindItem returns for
            // these codes.
            ASSERT_EQ(message.AddItem(std::make_unique<MessageItem>(message_type::kGet, code, "")),
                      0);
        }
    }
    // The "(missing)" text keeps an absent item apart from one that is there with an empty value,
    // which several tests expect.
    std::string ValueOf(int32_t code) const {
        MessageItem* item = message.FindItem(code);
        return item != nullptr ? item->ValueText() : "(missing)";
    }

    Message message{message_type::kGet};
    CommandSignalling model{"2QD"};
    std::vector<int32_t> asked;
};

TEST_F(GroupFallbackTest, ARefusedGroupIsReadItemByItem) {
    // Both conditions are needed: the bad-header result and a true second argument. A busy link
    // does not lead to single reads.
    EXPECT_TRUE(ReadsGroupSingly(Status::kBadHeader, true));
    EXPECT_FALSE(ReadsGroupSingly(Status::kBadHeader, false));
    EXPECT_FALSE(ReadsGroupSingly(Status::kOk, true));
    EXPECT_FALSE(ReadsGroupSingly(Status::kLinkBusy, true));

    // The server answers 139, has nothing for 140, fails 78 and 382, does not know 141.
    std::map<int32_t, std::pair<int32_t, std::string>> server = {{139, {0, "280"}},
                                                                 {140, {0, ""}},
                                                                 {78, {status::kNotResolved, ""}},
                                                                 {382, {status::kNotResolved, ""}},
                                                                 {141, {status::kUnknownCode, ""}}};
    // The reader fills the text and returns the result for one code. All five codes are in the
    // map, so operator[] adds no default entry, which would look like a success with an empty
    // text.
    Status result = ReadItemsSingly(
        message,
        [&](int32_t code, std::string& text) {
            asked.push_back(code);
            text = server[code].second;
            return server[code].first;
        },
        model, Status::kBadHeader);
    // The items are read once each, in the order in which SetUp added them.
    EXPECT_EQ(asked, (std::vector<int32_t>{139, 140, 78, 382, 141}));
    EXPECT_EQ(ValueOf(139), "280");
    std::string expected;
    ASSERT_EQ(model.Capability(140, expected), 0);
    EXPECT_EQ(ValueOf(140), expected);
    // Without this check an empty model answer would equal an untouched item, and the comparison
    // above would prove nothing.
    ASSERT_FALSE(expected.empty());
    // A failed read is never the model's answer: written back, it would replace the server's.
    EXPECT_EQ(ValueOf(78), "");
    // The item keeps its own failure, although the call as a whole returns kOk.
    EXPECT_EQ(message.FindItem(78)->StatusWord(), status::kNotResolved);
    EXPECT_EQ(ValueOf(382), "");  // the probe never takes the model's answer
    // Cleared so that the answer for 140 cannot pass for the one for 141.
    expected.clear();
    ASSERT_EQ(model.Capability(141, expected), 0);
    EXPECT_EQ(ValueOf(141), expected);
    // The reader returned kUnknownCode for 141; the model's answer replaces that status as well as
    // the text.
    EXPECT_EQ(message.FindItem(141)->StatusWord(), 0);
    EXPECT_EQ(result, Status::kOk);  // the last single read's: the model's answer
}

TEST_F(GroupFallbackTest, ABusyLinkKeepsTheModelOut) {
    Status result = ReadItemsSingly(
        message, [](int32_t, std::string&) { return status::kLinkBusy; }, model,
        Status::kBadHeader);
    EXPECT_EQ(result, status::kLinkBusy);
    for (int32_t code : {139, 140, 78, 382}) {
        EXPECT_EQ(ValueOf(code), "") << code;
    }
}

// With no item there is no single read whose result could be returned, so the last argument comes
// back. The reader would give 0, so kBadHeader can come from nowhere else.
TEST_F(GroupFallbackTest, AnEmptyMessageKeepsTheGroupResult) {
    Message empty{message_type::kGet};
    EXPECT_EQ(ReadItemsSingly(
                  empty, [](int32_t, std::string&) { return 0; }, model, Status::kBadHeader),
              status::kBadHeader);
}

// A leading "!" is dropped together with the character after it, so "!xUPSHOST (x)" becomes
// "UPSHOST (x)". The text is then cut at the bracket and trimmed at both ends, while a space
// inside the name stays. If nothing is left the result is nullopt, not an empty name.
TEST(AttachRequestTest, TheNameBeforeTheRemark) {
    struct Case {
        const char* value;
        std::optional<std::string> name;
    };
    const Case cases[] = {
        {"UPSHOST (Main floor)", "UPSHOST"},
        {"   UPSHOST (x)", "UPSHOST"},
        {"UPSHOST", "UPSHOST"},  // no remark: the last character stays
        {"UPSHOST   ", "UPSHOST"},
        {"UPS HOST (x)", "UPS HOST"},
        {"!xUPSHOST (x)", "UPSHOST"},
        {"!", std::nullopt},  // nothing after the mark: never past the end
        {"!x", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"(remark only)", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AttachRequestName(c.value), c.name) << '"' << c.value << '"';
    }
}

TEST(AttachRequestTest, PermissionDecides) {
    AttachDecision granted = DecideAttachRequest(0, "yes", "UPSHOST (x)");
    EXPECT_EQ(granted.result, 0);
    EXPECT_EQ(granted.connectTo, "UPSHOST");
    EXPECT_FALSE(granted.refused);
    EXPECT_EQ(granted.error, "");

    // A permission other than yes is not a refusal: the result stays 0 and there is no error text,
    // just no name to connect to.
    AttachDecision notYes = DecideAttachRequest(0, "NO", "UPSHOST (x)");
    EXPECT_EQ(notYes.result, 0);
    EXPECT_FALSE(notYes.connectTo);
    EXPECT_FALSE(notYes.refused);

    struct Refusal {
        int32_t result;
        const char* error;
    };
    // 70 and 83 have fixed texts, 84 is refused without one, and a code with no text of its own,
    // such as 12, is put into the general message.
    const Refusal refusals[] = {
        {70, "The Network Is Currently Down. Accessing Local Server For Now."},
        {83,
         "You Must Log Into The Network To Access Kestrel Plus Servers. Accessing Local Server "
         "For Now."},
        {84, ""},
        {12, "Unknown Network Error [12] Occurred. Accessing Local Server For Now."},
    };
    for (const Refusal& r : refusals) {
        // Permission and name are both good here, so the nonzero result alone must cause the
        // refusal.
        AttachDecision refused = DecideAttachRequest(r.result, "YES", "UPSHOST (x)");
        EXPECT_EQ(refused.result, r.result);
        EXPECT_TRUE(refused.refused) << r.result;
        EXPECT_FALSE(refused.connectTo) << r.result;
        EXPECT_EQ(refused.error, r.error);
    }
}

}  // namespace
}  // namespace kestrel
