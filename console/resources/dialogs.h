#pragma once

// The console's dialog templates.

#include "xvt/resource.h"

namespace kestrel {

inline constexpr int32_t kMonitorServerDialog = 6;
inline constexpr int32_t kAboutDialog = 16;
inline constexpr int32_t kShutdownParametersDialog = 8;
inline constexpr int32_t kCommunicationDialog = 13;
inline constexpr int32_t kAioCommunicationsDialog = 30;

const xvt_res::DialogTemplate& MonitorServerDialogTemplate();
const xvt_res::DialogTemplate& AboutDialogTemplate();
const xvt_res::DialogTemplate& ShutdownParametersDialogTemplate();
const xvt_res::DialogTemplate& CommunicationDialogTemplate();
const xvt_res::DialogTemplate& AioCommunicationsDialogTemplate();
// Registers every console dialog template with the toolkit layer.
void RegisterConsoleDialogs();

}  // namespace kestrel
