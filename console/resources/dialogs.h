#pragma once

// The console's dialog templates.

#include "xvt/resource.h"

namespace kestrel {

inline constexpr int32_t kMonitorServerDialog = 6;
inline constexpr int32_t kAboutDialog = 16;
inline constexpr int32_t kShutdownParametersDialog = 8;
inline constexpr int32_t kOperatingParametersDialog = 11;
inline constexpr int32_t kShutdownWarningDialog = 14;
inline constexpr int32_t kShutdownNowDialog = 20;
inline constexpr int32_t kApplicationShutdownDialog = 101;
inline constexpr int32_t kMonitoringPreferencesDialog = 12;
inline constexpr int32_t kHeronParametersDialog = 15;
inline constexpr int32_t kCommunicationDialog = 13;
inline constexpr int32_t kAioCommunicationsDialog = 30;
inline constexpr int32_t kEventUsersDialog = 26;
inline constexpr int32_t kPagerServicesDialog = 27;

const xvt_res::DialogTemplate& MonitorServerDialogTemplate();
const xvt_res::DialogTemplate& AboutDialogTemplate();
const xvt_res::DialogTemplate& ShutdownParametersDialogTemplate();
const xvt_res::DialogTemplate& OperatingParametersDialogTemplate();
const xvt_res::DialogTemplate& ShutdownWarningDialogTemplate();
const xvt_res::DialogTemplate& ShutdownNowDialogTemplate();
const xvt_res::DialogTemplate& ApplicationShutdownDialogTemplate();
const xvt_res::DialogTemplate& MonitoringPreferencesDialogTemplate();
const xvt_res::DialogTemplate& HeronParametersDialogTemplate();
const xvt_res::DialogTemplate& CommunicationDialogTemplate();
const xvt_res::DialogTemplate& AioCommunicationsDialogTemplate();
const xvt_res::DialogTemplate& EventUsersDialogTemplate();
const xvt_res::DialogTemplate& PagerServicesDialogTemplate();
// Registers every console dialog template with the toolkit layer.
void RegisterConsoleDialogs();

}  // namespace kestrel
