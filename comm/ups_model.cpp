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
    config->GetById(kSignallingTypeId, type);
    int32_t simple = strcasecmp(type.c_str(), "Simple") == 0 ? 1 : 0;
    int32_t expected = -1;
    g_simpleSignalling.compare_exchange_strong(expected, simple, std::memory_order_acq_rel);
    return g_simpleSignalling.load(std::memory_order_acquire) == 1;
}

bool UpsModel::SecondAtoP() const {
    return At(1) >= 'A' && At(1) <= 'P';
}
bool UpsModel::SecondQtoV() const {
    return At(1) >= 'Q' && At(1) <= 'V';
}
bool UpsModel::SecondFromW() const {
    return At(1) >= 'W';
}

void UpsModel::Not0Or5Text(std::string& buffer) const {
    buffer = FirstIs0Or5() ? "0" : "1";
}

void UpsModel::ModelName(std::string& buffer) const {
    ConfigManager* config = ConfigManager::Instance();
    std::string name;
    int32_t result = status::kNotResolved;
    if (config != nullptr) {
        result = config->GetById(kModelNameBaseId + At(0), name);
    }
    buffer = result == status::kOk || result == status::kDefaultUsed ? name : "Unknown UPS";
}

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

int32_t UpsModel::SimpleCapability(int32_t code, std::string& buffer) const {
    switch (code) {
        case 78:
            buffer = "Linnet";
            break;
        case 144:
        case 5008:
        case 10042:
            buffer = "Yes";
            break;
        case 509:
            buffer = "202,201,404,406";
            break;
        case 5007:
            break;
        default:
            buffer = "No";
            break;
    }
    return status::kOk;
}

int32_t UpsModel::Capability(int32_t code, std::string& buffer) const {
    if (IsSimpleSignalling()) {
        return SimpleCapability(code, buffer);
    }
    const bool first234 = FirstIs2() || FirstIs3Or4();
    const bool first05 = FirstIs0Or5();
    // The third-character tests go in this order; the first that holds decides.
    auto byThird = [&](const char* d, const char* a, const char* m, const char* i, const char* j,
                       const char* other) {
        const char* answer = ThirdIsD()   ? d
                             : ThirdIsA() ? a
                             : ThirdIsM() ? m
                             : ThirdIsI() ? i
                             : ThirdIsJ() ? j
                                          : other;
        if (answer != nullptr) {
            buffer = answer;
        }
    };
    switch (code) {
        case 4:
        case 136:
            buffer = code_;
            break;
        case 133:
            Not0Or5Text(buffer);
            break;
        case 137:
        case 188:
        case 191:
            buffer = YesNo(!first234);
            break;
        case 138:
            buffer = YesNo(SecondQtoV() || SecondFromW());
            break;
        case 139:
            byThird("140", "130", "260", "280", "260", nullptr);
            break;
        case 140:
            byThird("90", "80", "160", "180", "160", nullptr);
            break;
        case 141:
            buffer = YesNo(first05);
            break;
        case 142:
            buffer = YesNo(SecondFromW());
            break;
        case 143:
            buffer = YesNo(SecondAtoP());
            break;
        case 171:
            ThirdCharCode(buffer);
            break;
        case 172:
            FirstCharCode(buffer);
            break;
        case 173:
        case 179:
            buffer = YesNo(!first05);
            break;
        case 174:
            buffer = YesNo(!(SecondQtoV() || first05));
            break;
        case 175:
        case 176:
        case 177:
        case 178:
        case 180:
        case 181:
        case 182:
        case 183:
        case 184:
        case 185:
        case 186:
        case 187:
        case 192:
        case 193:
        case 194:
        case 195:
        case 196:
        case 197:
            buffer = "Yes";
            break;
        case 189:
            buffer = YesNo(!SecondQtoV());
            break;
        case 190:
            buffer = YesNo(first234);
            break;
        case 198:
            if (ThirdIsA()) {
                buffer = "108,110,112,114";
            } else if (ThirdIsM()) {
                buffer = first05 ? "240,244,248,252" : "224,229,234,239";
            } else if (ThirdIsI()) {
                buffer = "253,264,271,280";
            } else {
                buffer = "129,132,135,138";
            }
            break;
        case 199:
            if (ThirdIsD()) {
                buffer = "097,100,103,106";
            } else if (ThirdIsA()) {
                unsigned char second = SecondChar();
                buffer = second < 'T'    ? "081,083,085,087"
                         : second == 'T' ? "081,083,087,090"
                                         : "081,085,090,092";
            } else if (ThirdIsM()) {
                buffer = first05 ? "156" : "168,172,177,182";
            } else if (ThirdIsI()) {
                buffer = "188,196,204,208";
            }
            break;
        case 500:
            byThird("115", "100", "208", "220,225,230,240", "200", "115");
            break;
        case 501:
            byThird("132", "110", "229", "253", nullptr, nullptr);
            break;
        case 502:
            byThird("103", "85", "177", "196", nullptr, nullptr);
            break;
        case 503:
            ModelName(buffer);
            break;
        case 505:
        case 506:
        case 507:
        case 511:
        case 512:
        case 513:
        case 520:
        case 521:
        case 4007:
        case 5008:
        case 10042:
            buffer = "Yes";
            break;
        case 508:
            buffer = YesNo(first05);
            break;
        case 509:
            buffer = "202,201,404,406";
            break;
        default:
            buffer = "No";
            break;
    }
    return status::kOk;
}

}  // namespace kestrel
