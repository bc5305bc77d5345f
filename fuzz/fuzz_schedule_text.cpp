// The schedule texts of any input, read as all three attributes: no crash, no leak, no read
// past the text. Writing what was read and reading that again gives the same texts, so a save
// never changes a schedule that the user did not touch.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>

#include "scheduling/attribute_gateway.h"
#include "scheduling/event_schedule.h"
#include "scheduling/schedule_texts.h"

namespace {

using kestrel::EventSchedule;
using kestrel::ScheduleTexts;

class MemoryGateway : public kestrel::AttributeGateway {
  public:
    kestrel::Status GetAttribute(int32_t code, std::string& value) override {
        value = texts[code];
        return kestrel::Status::kOk;
    }
    kestrel::Status SetAttribute(int32_t code, const std::string& value) override {
        written[code] = value;
        return kestrel::Status::kOk;
    }
    std::map<int32_t, std::string> texts;
    std::map<int32_t, std::string> written;
};

std::map<int32_t, std::string> ReadAndWrite(const std::map<int32_t, std::string>& texts) {
    MemoryGateway gateway;
    gateway.texts = texts;
    ScheduleTexts io(&gateway);
    EventSchedule schedule;
    (void)io.ReadScheduleAttributes(schedule);   // the gateway answers every read
    (void)io.WriteScheduleAttributes(schedule);  // what was written is what is compared
    return gateway.written;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A zone with daylight saving exercises the gaps and repeated hours of the dates.
    setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
    tzset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::map<int32_t, std::string> input;
    for (int32_t code : kestrel::kScheduleAttributes) {
        input[code] = text;
    }
    std::map<int32_t, std::string> first = ReadAndWrite(input);
    std::map<int32_t, std::string> second = ReadAndWrite(first);
    for (int32_t code : kestrel::kScheduleAttributes) {
        auto once = first.find(code);
        if (once == first.end() || once->second.size() > kestrel::kMaxScheduleText) {
            continue;  // not written, or too long to be read again
        }
        if (second[code] != once->second) {
            std::fprintf(stderr, "attribute %d changed on a second save:\n%s\n%s\n",
                         static_cast<int>(code), once->second.c_str(), second[code].c_str());
            std::abort();
        }
    }
    return 0;
}
