/*
 * Parses the arguments of two control commands and acts on them: one picks a log page request that
 * is to fail, the other appends numbered records to a log. Nothing is kept here; the caller holds
 * the PageFault and both logs.
 */
#include "sim/upssim/log_feed.h"

#include <charconv>
#include <cstdio>

namespace kestrel::sim {

namespace {

// True when the whole text is one decimal int32: "12" passes, while "", "12x" and an overflowing
// number fail. "12x" still leaves 12 in `out`, so callers must go by the result.
bool Number(std::string_view text, int32_t& out) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && ptr == end && !text.empty();
}

// Cuts the next word off the front of `rest`, skipping leading spaces; empty when none is left.
std::string_view Word(std::string_view& rest) {
    while (!rest.empty() && rest.front() == ' ') {
        rest.remove_prefix(1);
    }
    size_t end = rest.find(' ');
    std::string_view word = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    return word;
}

}  // namespace

PageFault PageFaultFrom(std::string_view first, std::string_view status) {
    PageFault fault;
    // Returns a fresh PageFault because Number may have written to this one.
    if (!Number(first, fault.first) || fault.first < 0) {
        return PageFault{};
    }
    // A fault has to carry a status other than 0, so "20 0" gives 34 just as "20" does.
    if (!Number(status, fault.status) || fault.status == 0) {
        fault.status = 34;
    }
    return fault;
}

bool PageFails(const PageFault& fault, const WireItem& item) {
    int32_t first = 0;
    return fault.first >= 0 && (item.code == kEventLogPage || item.code == kDataLogPage) &&
           Number(item.value, first) && first == fault.first;
}

std::string FillLog(std::vector<std::string>& eventLog, std::vector<std::string>& dataLog,
                    std::string_view args) {
    std::string_view which = Word(args);
    int32_t count = 0;
    // Each Word call moves `args` on, so the log's name must be read before the count. The limit
    // holds for one command, not for the log's size.
    if ((which != "event" && which != "data") || !Number(Word(args), count) || count < 0 ||
        count > 1000000) {
        return "error usage: filllog event|data COUNT";
    }
    std::vector<std::string>& log = which == "event" ? eventLog : dataLog;
    for (int32_t i = 0; i < count; ++i) {
        // The size grows with each record, so numbering runs on across calls: record 125 gets
        // 02:05, and in the data log 230.5. The time starts again at 00:00 after 1440 records.
        auto n = static_cast<unsigned>(log.size());
        char record[128];
        unsigned hour = n / 60 % 24;
        unsigned minute = n % 60;
        if (which == "event") {
            std::snprintf(record, sizeof record, "%06u 12/16/26 %02u:%02u:00 Filled event %u", n,
                          hour, minute, n);
        } else {
            std::snprintf(record, sizeof record,
                          "12/16/26,%02u:%02u:00,226.0,234.0,230.%u,27.60,50.00,035.0,036.0,24.5,"
                          "45.0",
                          hour, minute, n % 10);
        }
        log.emplace_back(record);
    }
    return "ok " + std::to_string(log.size());
}

}  // namespace kestrel::sim
