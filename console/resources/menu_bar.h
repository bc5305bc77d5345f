#pragma once

// The console's menu bar (resource 1032) and its item data, and the menu tags.

#include <cstdint>

#include "xvt/resource.h"

namespace kestrel {

namespace menu_tag {
inline constexpr int32_t kSystem = 1033;
inline constexpr int32_t kMonitorServer = 1034;
inline constexpr int32_t kShutDownServerNow = 1037;
inline constexpr int32_t kExit = 32009;
inline constexpr int32_t kLogging = 1040;
inline constexpr int32_t kOpenEventLog = 1041;
inline constexpr int32_t kOpenDataLog = 1042;
inline constexpr int32_t kLogOptions = 1044;
inline constexpr int32_t kConfiguration = 1045;
inline constexpr int32_t kSchedule = 1004;
inline constexpr int32_t kOperatingParameters = 1046;
inline constexpr int32_t kShutdownParameters = 1047;
inline constexpr int32_t kCommunicationParameters = 1048;
inline constexpr int32_t kApplicationShutdown = 1099;  // inserted at start-up
inline constexpr int32_t kEventActions = 1050;
inline constexpr int32_t kEventUsers = 1051;
inline constexpr int32_t kHeronParameters = 1053;
inline constexpr int32_t kMonitoringPreferences = 1055;
inline constexpr int32_t kDiagnostics = 1056;
inline constexpr int32_t kSelfTest = 1059;
inline constexpr int32_t kCalibration = 1060;
inline constexpr int32_t kSimulatePowerFailure = 1061;
inline constexpr int32_t kTestAlarm = 1062;
inline constexpr int32_t kBypass = 1064;
inline constexpr int32_t kHelp = 1001;
inline constexpr int32_t kHelpContents = 32462;
inline constexpr int32_t kAbout = 1003;
}  // namespace menu_tag

inline constexpr int32_t kMainMenuBar = 1032;

// The menu bar as the console's resources hold it (without the Application Shutdown
// Parameters item, which InsertApplicationShutdownItem adds).
const xvt_res::MenuBarTemplate& MainMenuBarTemplate();
// Registers menu bar 1032 with the toolkit layer.
void RegisterMainMenuBar();

}  // namespace kestrel
