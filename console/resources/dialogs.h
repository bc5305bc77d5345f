#pragma once

// The console's dialog templates.

#include "xvt/resource.h"

namespace kestrel {

inline constexpr int32_t kMonitorServerDialog = 6;
inline constexpr int32_t kAboutDialog = 16;
inline constexpr int32_t kShutdownParametersDialog = 8;
inline constexpr int32_t kEventUsersDialog = 26;
inline constexpr int32_t kPagerServicesDialog = 27;

const xvt_res::DialogTemplate& MonitorServerDialogTemplate();
const xvt_res::DialogTemplate& AboutDialogTemplate();
const xvt_res::DialogTemplate& ShutdownParametersDialogTemplate();
const xvt_res::DialogTemplate& EventUsersDialogTemplate();
const xvt_res::DialogTemplate& PagerServicesDialogTemplate();
// Registers every console dialog template with the toolkit layer.
void RegisterConsoleDialogs();

}  // namespace kestrel
