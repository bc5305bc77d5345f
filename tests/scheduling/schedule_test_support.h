/*
 * Pins the process time zone for a scope, shortens the building of times and spans, and stands in
 * for the conflict dialog and the wall clock. A test queues button indexes in answers, runs code
 * that takes a ConflictDialog or a WallClock, and then inspects shown.
 */
#pragma once

#include <cstdlib>
#include <ctime>
#include <deque>
#include <string>
#include <vector>

#include "foundation/time.h"
#include "scheduling/conflict_dialog.h"

namespace kestrel::testing {

// Calendar tests run in UTC and in a zone with daylight saving (a POSIX rule, no tzdata).
inline constexpr const char* kUtcZone = "UTC0";
inline constexpr const char* kDstZone = "EST5EDT,M3.2.0,M11.1.0";

class ScopedZone {
  public:
    explicit ScopedZone(const char* zone) {
        setenv("TZ", zone, 1);
        // The C library may keep the old zone after TZ changes; tzset makes it take up the new
        // one.
        tzset();
    }
    // The zone goes back to UTC, not to the one set before, so an inner ScopedZone that ends
    // leaves the rest of an outer scope in UTC.
    ~ScopedZone() {
        setenv("TZ", kUtcZone, 1);
        tzset();
    }
    ScopedZone(const ScopedZone&) = delete;
    ScopedZone& operator=(const ScopedZone&) = delete;
};

inline TimeSpan Hm(int32_t hours, int32_t minutes = 0) {
    return TimeSpan(0, hours, minutes, 0);
}

inline Time At(int32_t year, int32_t month, int32_t day, int32_t hour = 0, int32_t minute = 0) {
    return Time(year, month, day, hour, minute, 0);
}

// Records every box and answers questions from a script ("No", the first button, when it runs
// out).
class ScriptedDialog : public ConflictDialog {
  public:
    struct Shown {
        bool question;
        std::string text;
        std::vector<std::string> buttons;
        bool warning = false;
    };

    void Note(const std::string& text) override { shown.push_back({false, text, {}}); }
    void Warn(const std::string& text) override { shown.push_back({false, text, {}, true}); }
    [[nodiscard]] int32_t Ask(const std::string& text,
                              const std::vector<std::string>& buttons) override {
        // Recorded before the script is consulted, so shown also holds questions without a
        // scripted answer. With answers {1}, the first call returns 1 and the second 0.
        shown.push_back({true, text, buttons});
        if (answers.empty()) {
            return 0;
        }
        int32_t answer = answers.front();
        answers.pop_front();
        return answer;
    }

    std::vector<Shown> shown;
    std::deque<int32_t> answers;
};

class FixedClock : public WallClock {
  public:
    explicit FixedClock(Time now) : now_(now) {}
    Time Now() const override { return now_; }
    void Set(Time now) { now_ = now; }

  private:
    Time now_;
};

}  // namespace kestrel::testing
