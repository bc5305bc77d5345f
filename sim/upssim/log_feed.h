#pragma once

// The simulated server's logs beyond their pages: many records at once (a log of thousands for
// the viewers' tests and benchmarks), and a page request made to fail, as a server that loses
// its log file half way through does.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/upssim/wire_message.h"

namespace kestrel::sim {

inline constexpr int32_t kEventLogPage = 5005;
inline constexpr int32_t kDataLogPage = 4005;

// The page request of either log whose first record is `first` fails with `status`: the reply
// carries the status and the item keeps the number sent. `first` -1: none fails.
struct PageFault {
    int32_t first = -1;
    int32_t status = 0;
};
// From the fault command's arguments "FIRST [STATUS]" (status 34 when not given); none for
// anything else.
PageFault PageFaultFrom(std::string_view first, std::string_view status);
bool PageFails(const PageFault& fault, const WireItem& item);

// "event|data COUNT": COUNT more records at the log's end, numbered on from its size (event
// records carry their number as the server writes it). The control answer.
std::string FillLog(std::vector<std::string>& eventLog, std::vector<std::string>& dataLog,
                    std::string_view args);

}  // namespace kestrel::sim
