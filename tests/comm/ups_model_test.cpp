/*
 * Pins down what UpsModel answers for a model code and an attribute number, first row by row and
 * then against a stored snapshot. The capability tests build a model, pass in a buffer that holds
 * a marker and compare the text left there, so that an answer can be told from none. Model names
 * also depend on whether a ConfigManager is there, so the test of names asks once before building
 * one and again afterwards.
 */
#include "comm/ups_model.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "foundation/config_manager.h"
#include "tests/comm/snapshot.h"
#include "tests/support/test_root.h"

namespace kestrel {
namespace {

// The signalling type is cached for the whole process, so the table fixes it per row.
class FixedSignalling : public UpsModel {
  public:
    FixedSignalling(const std::string& code, bool simple) : UpsModel(code), simple_(simple) {}
    // Capability depends on this virtual call, which is why the same model and attribute can give
    // two answers: "2QD" with 500 is "115" when this returns false and "No" when it returns true.
    bool IsSimpleSignalling() const override { return simple_; }

  private:
    bool simple_;
};

// Put in the buffer before a call and expected afterwards where the model has no answer. An empty
// text could not do this job, because an empty model code answers attribute 4 with exactly that.
constexpr const char* kUntouched = "(untouched)";

// Each row is one call. Capability returns 0 in all of them, even where it writes nothing, so the
// return value does not tell a caller whether there was an answer; only the buffer does.
TEST(UpsModelTest, CapabilityTable) {
    struct Case {
        const char* model;
        bool simple;
        int32_t code;
        const char* answer;
    };
    // Some rows can be traced by hand: 172 gives the first character as a number, so '2' is "50",
    // and 171 gives the third, so 'D' is "68". A missing character counts as 0. Other attributes
    // depend on a range or on single characters, so neighbouring rows guard the boundaries: 'P' in
    // second place answers 143 with "Yes" and 'Q' with "No".
    const Case cases[] = {
        // The usual model.
        {"2QD", false, 500, "115"},
        {"2QD", false, 139, "140"},
        {"2QD", false, 137, "No"},
        {"2QD", false, 189, "No"},
        {"2QD", false, 172, "50"},
        {"2QD", false, 171, "68"},
        {"2QD", false, 4, "2QD"},
        {"2QD", false, 136, "2QD"},
        {"2QD", false, 133, "1"},
        {"2QD", false, 138, "Yes"},
        {"2QD", false, 140, "90"},
        {"2QD", false, 141, "No"},
        {"2QD", false, 142, "No"},
        {"2QD", false, 143, "No"},
        {"2QD", false, 173, "Yes"},
        {"2QD", false, 174, "No"},
        {"2QD", false, 190, "Yes"},
        {"2QD", false, 191, "No"},
        {"2QD", false, 198, "129,132,135,138"},
        {"2QD", false, 199, "097,100,103,106"},
        {"2QD", false, 501, "132"},
        {"2QD", false, 502, "103"},
        {"2QD", false, 508, "No"},
        {"2QD", false, 509, "202,201,404,406"},
        {"2QD", false, 175, "Yes"},
        {"2QD", false, 187, "Yes"},
        {"2QD", false, 192, "Yes"},
        {"2QD", false, 197, "Yes"},
        {"2QD", false, 4007, "Yes"},
        {"2QD", false, 5008, "Yes"},
        {"2QD", false, 10042, "Yes"},
        {"2QD", false, 521, "Yes"},
        {"2QD", false, 5007, "No"},
        {"2QD", false, 78, "No"},
        {"2QD", false, 999, "No"},
        {"2QD", false, 179, "Yes"},
        {"2QD", false, 188, "No"},
        // Short codes: positions past the end hold no character.
        {"2", false, 500, "115"},
        {"2", false, 139, kUntouched},
        {"2", false, 199, kUntouched},
        {"2", false, 171, "0"},
        {"2", false, 138, "No"},
        {"2", false, 143, "No"},
        {"2", false, 198, "129,132,135,138"},
        {"", false, 172, "0"},
        {"", false, 500, "115"},
        {"", false, 137, "Yes"},
        {"", false, 141, "No"},
        {"", false, 133, "1"},
        {"", false, 4, ""},
        // Each third character, tested in order D, A, M, I, J.
        {"2BA", false, 500, "100"},
        {"2BA", false, 139, "130"},
        {"2BA", false, 140, "80"},
        {"2BA", false, 501, "110"},
        {"2BA", false, 502, "85"},
        {"2BA", false, 198, "108,110,112,114"},
        {"2BM", false, 500, "208"},
        {"2BM", false, 139, "260"},
        {"2BM", false, 140, "160"},
        {"2BM", false, 198, "224,229,234,239"},
        {"2BM", false, 199, "168,172,177,182"},
        {"2BM", false, 501, "229"},
        {"2BM", false, 502, "177"},
        {"5BM", false, 198, "240,244,248,252"},
        {"0BM", false, 199, "156"},
        {"2BI", false, 500, "220,225,230,240"},
        {"2BI", false, 139, "280"},
        {"2BI", false, 140, "180"},
        {"2BI", false, 198, "253,264,271,280"},
        {"2BI", false, 199, "188,196,204,208"},
        {"2BI", false, 501, "253"},
        {"2BI", false, 502, "196"},
        {"2BJ", false, 500, "200"},
        {"2BJ", false, 139, "260"},
        {"2BJ", false, 140, "160"},
        {"2BJ", false, 198, "129,132,135,138"},
        {"2BJ", false, 199, kUntouched},
        {"2BJ", false, 501, kUntouched},
        {"2BJ", false, 502, kUntouched},
        {"2BX", false, 500, "115"},
        {"2BX", false, 139, kUntouched},
        {"2BX", false, 140, kUntouched},
        {"2BX", false, 199, kUntouched},
        {"2Bd", false, 500, "115"},
        // Second-character boundaries.
        {"2@A", false, 143, "No"},
        {"2@A", false, 138, "No"},
        {"2PA", false, 143, "Yes"},
        {"2PA", false, 138, "No"},
        {"2PA", false, 189, "Yes"},
        {"2PA", false, 199, "081,083,085,087"},
        {"2QA", false, 143, "No"},
        {"2QA", false, 138, "Yes"},
        {"2QA", false, 189, "No"},
        {"2QA", false, 199, "081,083,085,087"},
        {"2TA", false, 199, "081,083,087,090"},
        {"2UA", false, 199, "081,085,090,092"},
        {"2VA", false, 138, "Yes"},
        {"2VA", false, 142, "No"},
        {"2VA", false, 174, "No"},
        {"2WA", false, 138, "Yes"},
        {"2WA", false, 142, "Yes"},
        {"2WA", false, 189, "Yes"},
        {"2WA", false, 174, "Yes"},
        {"2WA", false, 199, "081,085,090,092"},
        // First characters.
        {"0BD", false, 137, "Yes"},
        {"0BD", false, 141, "Yes"},
        {"0BD", false, 173, "No"},
        {"0BD", false, 174, "No"},
        {"0BD", false, 508, "Yes"},
        {"0BD", false, 133, "0"},
        {"0BD", false, 190, "No"},
        {"5BD", false, 141, "Yes"},
        {"5BD", false, 179, "No"},
        {"3BD", false, 137, "No"},
        {"3BD", false, 190, "Yes"},
        {"4BD", false, 191, "No"},
        {"4BD", false, 188, "No"},
        {"6BD", false, 137, "Yes"},
        {"6BD", false, 190, "No"},
        {"6BD", false, 141, "No"},
        // Bytes above 0x7f count as unsigned.
        {"\xC8"
         "BD",
         false, 172, "200"},
        {"\xC8"
         "BD",
         false, 137, "Yes"},
        {"2\xC8"
         "D",
         false, 142, "Yes"},
        {"2\xC8"
         "D",
         false, 138, "Yes"},
        {"2\xC8"
         "D",
         false, 143, "No"},
        {"2\xC8"
         "D",
         false, 189, "Yes"},
        {"2B\xC8", false, 171, "200"},
        {"2B\xC8", false, 500, "115"},
        // Simple signalling answers almost everything with "No".
        {"2QD", true, 78, "Linnet"},
        {"2QD", true, 144, "Yes"},
        {"2QD", true, 509, "202,201,404,406"},
        {"2QD", true, 5007, kUntouched},
        {"2QD", true, 5008, "Yes"},
        {"2QD", true, 10042, "Yes"},
        {"2QD", true, 500, "No"},
        {"2QD", true, 4, "No"},
        {"2BI", true, 139, "No"},
        {"", true, 78, "Linnet"},
        {"2QD", false, 144, "No"},
    };
    for (const Case& c : cases) {
        FixedSignalling model(c.model, c.simple);
        // Refilled for each row; a text left by the row before could otherwise pass for an answer.
        std::string buffer = kUntouched;
        EXPECT_EQ(model.Capability(c.code, buffer), 0);
        EXPECT_EQ(buffer, c.answer)
            << '"' << c.model << "\" simple " << c.simple << " code " << c.code;
    }
}

TEST(UpsModelTest, Predicates) {
    UpsModel model("3QM");
    EXPECT_TRUE(model.FirstIs3());
    EXPECT_TRUE(model.FirstIs3Or4());
    EXPECT_FALSE(model.FirstIs2());
    EXPECT_TRUE(model.ThirdIsM());
    EXPECT_TRUE(model.SecondQtoV());
    EXPECT_EQ(model.SecondChar(), 'Q');
    EXPECT_EQ(model.ClassId(), 131);
    // A null code is stored as an empty one. The predicates must follow at once, so they may not
    // keep results from the earlier code.
    model.SetCode(nullptr);
    EXPECT_EQ(model.Code(), "");
    EXPECT_FALSE(model.FirstIs3());
    EXPECT_EQ(model.SecondChar(), 0);
    UpsModel absent(static_cast<const char*>(nullptr));
    EXPECT_EQ(absent.Code(), "");
    std::string text;
    // A missing first character is written as the number 0, the same rule that makes "" answer 172
    // with "0" in the table above.
    absent.FirstCharCode(text);
    EXPECT_EQ(text, "0");
}

TEST(UpsModelTest, ModelNameFromTheConfiguration) {
    std::string buffer = kUntouched;
    // Has to run before config is built below, since the same "2QD" gets its configured name after
    // that.
    FixedSignalling("2QD", false).ModelName(buffer);
    EXPECT_EQ(buffer, "Unknown UPS");  // no configuration at all

    // Only the key 2 is set. 'B' and 'Q' still get names that the file does not hold, so an entry
    // for one first character leaves the others as they are.
    testing::WriteFile("server/KESTREL.INI", "[UPSModel]\n2=Osprey 250 Custom\n");
    // Built after the file is written and kept alive across the loop. It is not handed to the
    // models, so their dependence on it does not show in the calls below.
    ConfigManager config(testing::TestRoot() + "/server/KESTREL.INI");
    struct Case {
        const char* model;
        const char* name;
    };
    for (const Case& c :
         {Case{"2QD", "Osprey 250 Custom"}, Case{"BQD", "Osprey 1400"}, Case{"QQD", "Linnet"},
          Case{"1QD", "Unknown UPS"}, Case{"", "Unknown UPS"}, Case{"\xC8QD", "Unknown UPS"},
          Case{"zQD", "Unknown UPS"}}) {
        FixedSignalling model(c.model, false);
        buffer = kUntouched;
        model.ModelName(buffer);
        EXPECT_EQ(buffer, c.name) << c.model;
        buffer = kUntouched;
        // Attribute 503 has to give the same text as ModelName, so a change to one must keep the
        // other in step.
        EXPECT_EQ(0, model.Capability(503, buffer));
        EXPECT_EQ(buffer, c.name) << c.model;
    }
}

// The models of the snapshot: every byte in each of the three deciding places with the others
// fixed, every mix of the characters the rules name, and short and long codes.
std::vector<std::string> SnapshotModels() {
    // The position in this list identifies a model in the snapshot, so inserting or reordering
    // models shifts the recorded runs. There are 3 * 255 + 8 * 11 * 6 + 10 = 1303 entries. Some
    // codes occur more than once, such as "2QD" at 49, 577 and 849, which does no harm because
    // answers are kept by position.
    std::vector<std::string> models;
    for (const char* fixed : {"?QD", "2?A", "2Q?"}) {
        // The '?' marks the place to vary: 0 in "?QD", 1 in "2?A" and 2 in "2Q?".
        const std::size_t place = std::string(fixed).find('?');
        // Starts at 1, so no code holds a NUL, and runs to 255 to cover the bytes that are
        // negative where char is signed.
        for (int byte = 1; byte < 256; ++byte) {
            std::string code = fixed;
            code[place] = static_cast<char>(byte);
            models.push_back(code);
        }
    }
    for (char first : {'0', '2', '3', '4', '5', '6', '9', 'x'}) {
        for (char second : {'@', 'A', 'P', 'Q', 'S', 'T', 'U', 'V', 'W', 'z', '\xC8'}) {
            for (char third : {'D', 'A', 'M', 'I', 'J', 'X'}) {
                models.push_back(std::string{first, second, third});
            }
        }
    }
    // The short codes leave deciding places empty; the long ones show whether characters after the
    // third change an answer.
    for (const char* code : {"", "2", "5", "0", "2Q", "0T", "5W", "2QD4", "2QDxyz", "0TM9"}) {
        models.push_back(code);
    }
    return models;
}

// Capability over every attribute code from -1 to 10100 (and two far beyond) for every model
// of SnapshotModels, with and without simple signalling. The snapshot was written by the
// switch that the table replaced. Without a configuration every model name is "Unknown UPS"
// (the names are ModelNameFromTheConfiguration's).
TEST(UpsModelTest, CapabilityMatchesItsSnapshotOverEveryCodeAndModel) {
    const std::vector<std::string> models = SnapshotModels();
    std::vector<int32_t> codes;
    for (int32_t code = -1; code <= 10100; ++code) {
        codes.push_back(code);
    }
    codes.push_back(65536);
    codes.push_back(std::numeric_limits<int32_t>::max());

    std::map<std::string, std::string> lines;
    // The encoded line for one unbroken run of "No", which is "No*1303" with the present list. It
    // has to match the form RunLength gives, or every code would be kept.
    const std::string allNo = "No*" + std::to_string(models.size());
    std::vector<std::string> answers(models.size());
    for (bool simple : {false, true}) {
        // Built once per signalling kind and reused for all codes, so an answer must not depend on
        // which codes were asked before.
        std::vector<FixedSignalling> objects;
        objects.reserve(models.size());
        for (const std::string& code : models) {
            objects.emplace_back(code, simple);
        }
        for (int32_t code : codes) {
            for (std::size_t i = 0; i < objects.size(); ++i) {
                // The vector is reused from code to code, so without this reset an unwritten
                // answer would show the text of the previous code.
                answers[i] = kUntouched;
                EXPECT_EQ(objects[i].Capability(code, answers[i]), 0);
            }
            std::string line = testing::RunLength(answers);
            // Most codes answer "No" for every model: only the others are kept.
            if (line != allNo) {
                char key[32];
                // The sign and ten padded digits make text order follow number order from 0 up:
                // 500 becomes "full +0000000500", and the largest int32_t just fills the digits.
                // The longest key has 18 characters, well within the 32 bytes.
                std::snprintf(key, sizeof key, "%s %+011d", simple ? "simple" : "full", code);
                lines[key] = line;
            }
        }
    }
    testing::CheckSnapshot(
        KESTREL_COMM_TEST_DATA "/ups_model_capability.snapshot", lines, [&](std::size_t i) {
            // Turns a position in the runs back into a model code for the failure text. The bound
            // check covers positions past the present list, as a snapshot taken with more models
            // could give.
            return i < models.size() ? "model \"" + testing::SnapshotEscape(models[i]) + "\""
                                     : std::string("past the last model");
        });
}

}  // namespace
}  // namespace kestrel
