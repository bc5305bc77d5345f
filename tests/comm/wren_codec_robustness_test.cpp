// Mutated copies of real texts fed to both decoders: no crash, no leak (under ASan), no read
// past the text, and a failed decode always leaves exactly one report.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "comm/wren_codec.h"
#include "foundation/status.h"
#include "tests/comm/codec_fixture.h"

namespace kestrel {
namespace {

using testing::CodecTest;

const char* const kSeeds[] = {
    "036|1|meadow|0|12|0|0|207~302|210~8|",
    "029|1|meadow|1|5|0|0|220~388|",
    "021|1|meadow|0|0|0|0|",
    "042|1|meadow|8|7|0|0|6101\t6001~BOB\t6002~~|",
    "028|1|meadow|3|ServerName|9|",
    "036|1|meadow|0|41|0|0|210~9|207~302|",
    "069|1|meadow|8|3|0|0|2011\t207~302\t78~Osprey 700\t210~0\t2036~SRV1~SRV1|",
};

std::string Mutate(std::string text, std::mt19937& random) {
    static const char kPieces[] = {'|', '~', '\t', '-', '0', '9', 'x', '\0', '\n'};
    int32_t steps = 1 + static_cast<int32_t>(random() % 4);
    for (int32_t i = 0; i < steps; ++i) {
        std::size_t at = text.empty() ? 0 : random() % (text.size() + 1);
        switch (random() % 5) {
            case 0:  // flip a byte
                if (at < text.size()) {
                    text[at] = static_cast<char>(random() % 256);
                }
                break;
            case 1:  // truncate
                text.resize(at);
                break;
            case 2:  // insert a separator or a digit
                text.insert(at, 1, kPieces[random() % sizeof kPieces]);
                break;
            case 3:  // delete a run
                text.erase(at, random() % 8);
                break;
            default:  // repeat a run, growing fields past their bounds now and then
                if (at < text.size()) {
                    std::string run = text.substr(at, 1 + random() % 6);
                    std::size_t times = random() % 4 == 0 ? 120 : 2;
                    std::string copies;
                    for (std::size_t n = 0; n < times; ++n) {
                        copies += run;
                    }
                    text.insert(at, copies);
                }
                break;
        }
    }
    return text;
}

TEST_F(CodecTest, MutatedTextsDecodeSafely) {
    std::mt19937 random(7);
    int32_t refusedReplies = 0;
    int32_t refusedNew = 0;
    // A run of refused texts is told once, at its first.
    bool newRun = false;
    bool replyRun = false;
    for (int32_t round = 0; round < 20000; ++round) {
        std::string text = Mutate(kSeeds[random() % std::size(kSeeds)], random);
        // The decoders get exactly the text's bytes: ASan sees any read past them.
        auto exact = std::make_unique<char[]>(text.size());
        std::copy(text.begin(), text.end(), exact.get());
        std::unique_ptr<Message> pushed =
            codec_.DecodeNew(std::string_view(exact.get(), text.size()));
        size_t reports = log_.Take().size();
        EXPECT_EQ(reports, pushed == nullptr && !newRun ? 1u : 0u) << text;
        newRun = pushed == nullptr;
        refusedNew += pushed == nullptr ? 1 : 0;

        auto message = Make(0, 1, {{0, 207, nullptr}, {0, 210, "old"}, {0, 2011, nullptr}});
        int32_t result = Code(Reply(*message, text));
        reports = log_.Take().size();
        EXPECT_EQ(reports, result == status::kBadHeader && !replyRun ? 1u : 0u) << text;
        replyRun = result == status::kBadHeader;
        EXPECT_TRUE(result == 0 || result == status::kBadHeader);
        refusedReplies += result != 0 ? 1 : 0;
        EXPECT_EQ(message->ItemCount(), 3);
    }
    // The mutations reach both sides of the header checks.
    EXPECT_GT(refusedReplies, 1000);
    EXPECT_LT(refusedReplies, 19000);
    EXPECT_GT(refusedNew, 1000);
}

}  // namespace
}  // namespace kestrel
