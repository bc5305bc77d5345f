/*
 * Answers attribute codes for a UPS from its model code by looking them up in constant rule
 * tables. Capability picks one of two tables by the signalling type, takes the first rule that
 * covers the code, and then writes a fixed text, a yes or no, a choice by character, or a computed
 * text. The character tests read the model code through At, which makes short codes harmless to
 * index. The signalling type is shared by all models and is kept for the process once a
 * configuration has been read, while model names are fetched from the configuration at each
 * request.
 */
#include "comm/ups_model.h"

#include <strings.h>

#include <atomic>

#include "foundation/config_manager.h"
#include "foundation/status.h"

namespace kestrel {

namespace {

constexpr int32_t kSignallingTypeId = 1;
constexpr int32_t kModelNameBaseId = 400;

// -1 until the first use that found a configuration, then 0 or 1 for the rest of the process.
std::atomic<int32_t> g_simpleSignalling{-1};

const char* YesNo(bool yes) {
    return yes ? "Yes" : "No";
}

}  // namespace

UpsModel::UpsModel(const char* code) : code_(code != nullptr ? code : "") {}

// The cast keeps bytes above 127 positive, so they sort after the letters in the range tests and
// give codes of 128 to 255 in decimal.
unsigned char UpsModel::At(std::size_t position) const {
    return position < code_.size() ? static_cast<unsigned char>(code_[position]) : 0;
}

bool UpsModel::FirstIs2() const {
    return At(0) == '2';
}
bool UpsModel::FirstIs3() const {
    return At(0) == '3';
}
bool UpsModel::FirstIs4() const {
    return At(0) == '4';
}
bool UpsModel::FirstIs3Or4() const {
    return FirstIs3() || FirstIs4();
}
bool UpsModel::FirstIs6() const {
    return At(0) == '6';
}
bool UpsModel::FirstIs7() const {
    return At(0) == '7';
}
bool UpsModel::FirstIs8() const {
    return At(0) == '8';
}
bool UpsModel::FirstIs9() const {
    return At(0) == '9';
}
bool UpsModel::FirstIs0() const {
    return At(0) == '0';
}
bool UpsModel::FirstIs5() const {
    return At(0) == '5';
}
bool UpsModel::ThirdIsD() const {
    return At(2) == 'D';
}
bool UpsModel::ThirdIsA() const {
    return At(2) == 'A';
}
bool UpsModel::ThirdIsM() const {
    return At(2) == 'M';
}
bool UpsModel::ThirdIsI() const {
    return At(2) == 'I';
}
bool UpsModel::ThirdIsJ() const {
    return At(2) == 'J';
}
bool UpsModel::FirstIs0Or5() const {
    return FirstIs0() || FirstIs5();
}

// Lock-free after the first successful read: later calls only load the kept value. Two threads may
// both read the configuration at first, which costs a second read but cannot give them different
// answers.
bool UpsModel::IsSimpleSignalling() const {
    int32_t known = g_simpleSignalling.load(std::memory_order_acquire);
    if (known >= 0) {
        return known == 1;
    }
    ConfigManager* config = ConfigManager::Instance();
    if (config == nullptr) {
        // Nothing to read yet: do not fix the answer for the whole process.
        return false;
    }
    std::string type;
    (void)config->GetById(kSignallingTypeId, type);  // a missing key gives the schema default
    int32_t simple = strcasecmp(type.c_str(), "Simple") == 0 ? 1 : 0;
    int32_t expected = -1;
    // Only the change from -1 is allowed, so the first thread to get here fixes the value. The
    // load that follows returns the winner's value, even to a thread that read something else.
    g_simpleSignalling.compare_exchange_strong(expected, simple, std::memory_order_acq_rel);
    return g_simpleSignalling.load(std::memory_order_acquire) == 1;
}

// This range, Q to V and "from W" adjoin without overlapping, so a second character of "A" or
// later falls in exactly one of them.
bool UpsModel::SecondAtoP() const {
    return At(1) >= 'A' && At(1) <= 'P';
}
bool UpsModel::SecondQtoV() const {
    return At(1) >= 'Q' && At(1) <= 'V';
}
// There is no upper bound: lower-case letters and bytes above 127 hold too, as "a" (97) lies above
// "W" (87). A missing character, being 0, does not.
bool UpsModel::SecondFromW() const {
    return At(1) >= 'W';
}

void UpsModel::Not0Or5Text(std::string& buffer) const {
    buffer = FirstIs0Or5() ? "0" : "1";
}

void UpsModel::ModelName(std::string& buffer) const {
    ConfigManager* config = ConfigManager::Instance();
    std::string name;
    Status result = Status::kNotResolved;
    if (config != nullptr) {
        // The id is built from the character's code, not its digit value: a model code starting
        // with "2" (50) reads id 450, and an empty one reads id 400.
        result = config->GetById(kModelNameBaseId + At(0), name);
    }
    // A schema default counts as a name as well. Any other status, or no configuration at all,
    // gives the fixed text.
    buffer = result == Status::kOk || result == Status::kDefaultUsed ? name : "Unknown UPS";
}

// Writes the number of the character, not the character itself: "5" gives "53".
void UpsModel::FirstCharCode(std::string& buffer) const {
    buffer = std::to_string(At(0));
}

void UpsModel::ThirdCharCode(std::string& buffer) const {
    buffer = std::to_string(At(2));
}

unsigned char UpsModel::SecondChar() const {
    return At(1);
}

void UpsModel::SetCode(const char* code) {
    code_ = code != nullptr ? code : "";
}

namespace {

// A text of the answer, or a choice of texts by the first or second character.
struct Pick {
    enum Split : uint8_t {
        kOne,          // texts[0]; null leaves the buffer as it was
        kByFirst0Or5,  // texts[0] when the first character is "0" or "5", else texts[1]
        kBySecondToT,  // texts[0], [1], [2] for a second character before, at, after "T"
    };
    Split split = kOne;
    const char* texts[3] = {};
};

constexpr Pick Say(const char* text) {
    return {Pick::kOne, {text}};
}
// A null text tells Capability to leave the caller's buffer alone, which differs from answering
// with an empty text.
constexpr Pick kNothing = Say(nullptr);
constexpr Pick ByFirst0Or5(const char* yes, const char* no) {
    return {Pick::kByFirst0Or5, {yes, no}};
}
constexpr Pick BySecondToT(const char* before, const char* at, const char* after) {
    return {Pick::kBySecondToT, {before, at, after}};
}

// Names the tests a yes/no rule can ask for; Capability maps them to the predicates, so a new
// value needs a case there as well.
enum class Condition : uint8_t {
    kFirst2To4,
    kFirst0Or5,
    kSecondAtoP,
    kSecondQtoV,
    kSecondFromQ,  // Q to V, or W and later
    kSecondFromW,
    kSecondQtoVOrFirst0Or5,
};

enum class Answer : uint8_t {
    kText,     // picks[0]
    kYesWhen,  // "Yes" when the condition holds, else "No"
    kNoWhen,   // "No" when the condition holds, else "Yes"
    kByThird,  // picks by the third character: "D", "A", "M", "I", "J", any other
    kModelCode,
    kNot0Or5Text,
    kFirstCharCode,
    kThirdCharCode,
    kModelName,
};

// One rule for the attribute codes `first` to `last`.
struct CapabilityRule {
    int32_t first;
    int32_t last;
    Answer answer;
    Condition condition;  // kYesWhen, kNoWhen
    Pick picks[6];        // kText: picks[0]; kByThird: one per third character
};

constexpr CapabilityRule Text(int32_t first, int32_t last, Pick pick) {
    return {first, last, Answer::kText, {}, {pick}};
}
constexpr CapabilityRule Text(int32_t code, Pick pick) {
    return Text(code, code, pick);
}
constexpr CapabilityRule YesWhen(int32_t code, Condition condition) {
    return {code, code, Answer::kYesWhen, condition, {}};
}
constexpr CapabilityRule NoWhen(int32_t code, Condition condition) {
    return {code, code, Answer::kNoWhen, condition, {}};
}
// The argument order is the order of the third-character tests in Capability, which uses the
// test's position as index into `picks`; the two must change together.
constexpr CapabilityRule ByThird(int32_t code, Pick d, Pick a, Pick m, Pick i, Pick j, Pick other) {
    return {code, code, Answer::kByThird, {}, {d, a, m, i, j, other}};
}
constexpr CapabilityRule Computed(int32_t code, Answer answer) {
    return {code, code, answer, {}, {}};
}

constexpr Pick kYes = Say("Yes");
// Shared by both tables, so code 509 gets the same answer under either signalling type.
constexpr Pick kChoices509 = Say("202,201,404,406");

// Every code not listed answers "No".
constexpr CapabilityRule kSimpleRules[] = {
    Text(78, Say("Linnet")), Text(144, kYes),  Text(509, kChoices509),
    Text(5007, kNothing),    Text(5008, kYes), Text(10042, kYes),
};

// Codes not covered here answer "No", for example 510, which lies between the entries for 509 and
// 511 to 513. No two entries overlap at present, so their order is free; with an overlap the
// earlier entry would win.
constexpr CapabilityRule kRules[] = {
    Computed(4, Answer::kModelCode),
    Computed(136, Answer::kModelCode),
    Computed(133, Answer::kNot0Or5Text),
    NoWhen(137, Condition::kFirst2To4),
    NoWhen(188, Condition::kFirst2To4),
    NoWhen(191, Condition::kFirst2To4),
    YesWhen(190, Condition::kFirst2To4),
    YesWhen(138, Condition::kSecondFromQ),
    YesWhen(141, Condition::kFirst0Or5),
    YesWhen(508, Condition::kFirst0Or5),
    NoWhen(173, Condition::kFirst0Or5),
    NoWhen(179, Condition::kFirst0Or5),
    YesWhen(142, Condition::kSecondFromW),
    YesWhen(143, Condition::kSecondAtoP),
    NoWhen(174, Condition::kSecondQtoVOrFirst0Or5),
    NoWhen(189, Condition::kSecondQtoV),
    Computed(171, Answer::kThirdCharCode),
    Computed(172, Answer::kFirstCharCode),
    Computed(503, Answer::kModelName),
    // clang-format off
    //           "D"         "A"         "M"         "I"                      "J"         other
    ByThird(139, Say("140"), Say("130"), Say("260"), Say("280"),             Say("260"), kNothing),
    ByThird(140, Say("90"),  Say("80"),  Say("160"), Say("180"),             Say("160"), kNothing),
    ByThird(500, Say("115"), Say("100"), Say("208"), Say("220,225,230,240"), Say("200"),
            Say("115")),
    ByThird(501, Say("132"), Say("110"), Say("229"), Say("253"),             kNothing,   kNothing),
    ByThird(502, Say("103"), Say("85"),  Say("177"), Say("196"),             kNothing,   kNothing),
    // clang-format on
    ByThird(198, Say("129,132,135,138"), Say("108,110,112,114"),
            ByFirst0Or5("240,244,248,252", "224,229,234,239"), Say("253,264,271,280"),
            Say("129,132,135,138"), Say("129,132,135,138")),
    ByThird(199, Say("097,100,103,106"),
            BySecondToT("081,083,085,087", "081,083,087,090", "081,085,090,092"),
            ByFirst0Or5("156", "168,172,177,182"), Say("188,196,204,208"), kNothing, kNothing),
    Text(175, 178, kYes),
    Text(180, 187, kYes),
    Text(192, 197, kYes),
    Text(505, 507, kYes),
    Text(511, 513, kYes),
    Text(520, 521, kYes),
    Text(4007, kYes),
    Text(5008, kYes),
    Text(10042, kYes),
    Text(509, kChoices509),
};

// The array length is deduced, so tables of different sizes share this search. The pointer
// returned refers to a constant table and stays valid for the whole process; null means that no
// rule covers the code.
template <std::size_t N>
const CapabilityRule* RuleOf(const CapabilityRule (&rules)[N], int32_t code) {
    for (const CapabilityRule& rule : rules) {
        if (code >= rule.first && code <= rule.last) {
            return &rule;
        }
    }
    return nullptr;
}

}  // namespace

// For example, code 199 for the model code "2TA" finds a kByThird rule. The third character "A"
// selects the second pick, which splits by the second character, and "T" takes its middle text:
// "081,083,087,090". Under simple signalling the rules hold only fixed texts, so the model code
// plays no part.
int32_t UpsModel::Capability(int32_t code, std::string& buffer) const {
    const CapabilityRule* rule =
        IsSimpleSignalling() ? RuleOf(kSimpleRules, code) : RuleOf(kRules, code);
    if (rule == nullptr) {
        buffer = "No";
        return status::kOk;
    }
    // Evaluates a rule's condition on this model. The false after the switch is reached only by a
    // value outside the enumeration.
    auto holds = [this](Condition condition) {
        switch (condition) {
            case Condition::kFirst2To4:
                return FirstIs2() || FirstIs3Or4();
            case Condition::kFirst0Or5:
                return FirstIs0Or5();
            case Condition::kSecondAtoP:
                return SecondAtoP();
            case Condition::kSecondQtoV:
                return SecondQtoV();
            case Condition::kSecondFromQ:
                return SecondQtoV() || SecondFromW();
            case Condition::kSecondFromW:
                return SecondFromW();
            case Condition::kSecondQtoVOrFirst0Or5:
                return SecondQtoV() || FirstIs0Or5();
        }
        return false;
    };
    // Resolves a pick to one text and writes it. When that text is null the buffer keeps what the
    // caller had in it, so a caller that reuses a buffer may see its earlier content.
    auto say = [&](const Pick& pick) {
        const char* text = pick.texts[0];
        if (pick.split == Pick::kByFirst0Or5) {
            text = FirstIs0Or5() ? pick.texts[0] : pick.texts[1];
        } else if (pick.split == Pick::kBySecondToT) {
            unsigned char second = SecondChar();
            // A model code without a second character gives 0, which sorts before "T" and takes
            // the first text.
            text = pick.texts[second < 'T' ? 0 : second == 'T' ? 1 : 2];
        }
        if (text != nullptr) {
            buffer = text;
        }
    };
    switch (rule->answer) {
        case Answer::kText:
            say(rule->picks[0]);
            break;
        case Answer::kYesWhen:
            buffer = YesNo(holds(rule->condition));
            break;
        case Answer::kNoWhen:
            // A condition on a missing character fails, so the negation answers "Yes": an empty
            // model code gets "Yes" for code 137 but "No" for code 190, which asks the same
            // condition the other way round.
            buffer = YesNo(!holds(rule->condition));
            break;
        case Answer::kByThird: {
            // The third-character tests go in this order; the first that holds decides.
            const bool third[] = {ThirdIsD(), ThirdIsA(), ThirdIsM(), ThirdIsI(), ThirdIsJ(), true};
            std::size_t which = 0;
            // The closing true stops the loop at index 5 at the latest, which is the pick for any
            // other character, so `which` stays within `picks`.
            while (!third[which]) {
                ++which;
            }
            say(rule->picks[which]);
            break;
        }
        case Answer::kModelCode:
            // Gives the whole model code, not just the three characters that the tests look at.
            buffer = code_;
            break;
        case Answer::kNot0Or5Text:
            Not0Or5Text(buffer);
            break;
        case Answer::kFirstCharCode:
            FirstCharCode(buffer);
            break;
        case Answer::kThirdCharCode:
            ThirdCharCode(buffer);
            break;
        case Answer::kModelName:
            ModelName(buffer);
            break;
    }
    return status::kOk;
}

}  // namespace kestrel
