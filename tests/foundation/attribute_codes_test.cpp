#include "foundation/attribute_codes.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestrel {
namespace {

// The three questions asked of a communication state have different answers on purpose: the
// link, the value panes and gauges, and the console's start-over each react to their own set.
TEST(AttributeCodesTest, EachCommunicationQuestionHasItsOwnSet) {
    struct Row {
        int32_t state;
        bool noCommunication;
        bool down;
        bool forgotten;
    };
    const std::vector<Row> rows = {
        {301, true, true, true},     {337, true, true, true},    {383, true, true, false},
        {381, false, true, false},   {302, false, false, false}, {0, false, false, false},
        {3010, false, false, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(IsNoCommunication(row.state), row.noCommunication) << row.state;
        EXPECT_EQ(IsCommunicationDown(row.state), row.down) << row.state;
        EXPECT_EQ(IsUpsForgotten(row.state), row.forgotten) << row.state;
    }
}

}  // namespace
}  // namespace kestrel
