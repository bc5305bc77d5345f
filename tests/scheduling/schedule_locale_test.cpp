#include <gtest/gtest.h>
#include <locale.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "scheduling/schedule_texts.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "tests/scheduling/fake_gateway.h"
#include "tests/scheduling/schedule_test_support.h"
#include "tests/support/test_root.h"

namespace kestrel {
namespace {

using testing::At;
using testing::FakeGateway;
using testing::Hm;

enum Day { kSun = 1, kMon, kTue };

// The writer's texts never follow the user's locale. The test makes a German locale of its
// own (the locales package's sources) and skips where that cannot be done.
TEST(ScheduleTextLocaleTest, WriterIgnoresTheUsersLocale) {
    std::string dir = testing::TestRoot() + "/locale";
    std::string command = "mkdir -p '" + dir + "' && localedef -i de_DE -f UTF-8 '" + dir +
                          "/de_DE.UTF-8' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        GTEST_SKIP() << "no German locale can be made here";
    }
    setenv("LOCPATH", dir.c_str(), 1);
#if defined(__SANITIZE_ADDRESS__)
    __lsan_disable();  // the C library keeps the locale path list for good
#endif
    locale_t german = newlocale(LC_ALL_MASK, "de_DE.UTF-8", nullptr);
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
    unsetenv("LOCPATH");
    if (german == nullptr) {
        GTEST_SKIP() << "the German locale cannot be loaded";
    }
    locale_t previous = uselocale(german);
    EXPECT_STREQ(At(2024, 7, 1).Format("%A").Text(), "Montag");

    FakeGateway gateway;
    EventSchedule schedule;
    schedule.Add(std::make_unique<ShutdownEvent>(kMon, Hm(22), kTue, Hm(6)));
    schedule.Add(std::make_unique<CalibrationEvent>(At(2024, 7, 1, 8)));
    ScheduleTexts texts(&gateway);
    EXPECT_EQ(texts.WriteScheduleAttributes(schedule), 1);
    EXPECT_EQ(At(2024, 7, 1).Format("%A").Text(), std::string("Montag"));  // restored
    uselocale(previous);
    freelocale(german);
    ASSERT_EQ(gateway.sets.size(), 3u);
    EXPECT_EQ(gateway.sets[0].second, "Daily,Monday,22:00,Tuesday,06:00#");
    EXPECT_EQ(gateway.sets[1].second, "Specific,07/01/24,08:00#");
}

}  // namespace
}  // namespace kestrel
