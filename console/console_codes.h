#pragma once

// The attribute codes and values the console acts on, beyond those of the client (comm).

#include <cstdint>

#include "comm/attribute_codes.h"

namespace kestrel::console_code {

inline constexpr int32_t kModelCode = 4;            // kept by the console once read
inline constexpr int32_t kNominalBatteryVolts = 5;  // battery-volts gauge scale
inline constexpr int32_t kSelfTestDate = 39;
inline constexpr int32_t kSelfTestResult = 41;
inline constexpr int32_t kModelName = 78;
inline constexpr int32_t kConnectionKind = 107;  // answered by the console
inline constexpr int32_t kFullSignalling = 138;  // "Yes": kind 7017
inline constexpr int32_t kVoltageScaleTop = 139;
inline constexpr int32_t kVoltageScaleBottom = 140;
inline constexpr int32_t kModularUps = 141;  // "Yes": kind 7018
inline constexpr int32_t kTotalBatteryPacks = 134;
inline constexpr int32_t kBadBatteryPacks = 2;
inline constexpr int32_t kTotalModules = 155;
inline constexpr int32_t kBadModules = 156;
inline constexpr int32_t kPhases = 168;
inline constexpr int32_t kUpsTemperatureAvailable = 521;
inline constexpr int32_t kEnvironmentMonitor = 1101;
inline constexpr int32_t kAttachRequest = 2001;
inline constexpr int32_t kSignallingKind = 2022;  // "SMART" shows the optional panes
inline constexpr int32_t kModelCaption = 2026;
inline constexpr int32_t kLastEvents = 5007;
inline constexpr int32_t kNoLimit = 7010;  // a limit or marker code meaning none
inline constexpr int32_t kClientWidth = 7012;
inline constexpr int32_t kClientHeight = 7013;
inline constexpr int32_t kAttachPermission = 7019;
inline constexpr int32_t kTemperatureUnitChanged = 7020;
inline constexpr int32_t kNoMarker = 7030;  // a marker code meaning none
inline constexpr int32_t kMainWindowHandle = 7049;
inline constexpr int32_t kFirstGaugeType = 7050;  // 7050-7052: a type chosen for gauge 0-2
// Codes the event-action dialogs keep to themselves: never registered at the data source.
inline constexpr int32_t kNotifiableUsers = 10004;
inline constexpr int32_t kPageableUsers = 10020;
inline constexpr int32_t kMailableUsers = 10024;

// Connection kinds (attribute 107).
inline constexpr int32_t kSimpleConnection = 7015;
inline constexpr int32_t kFullConnection = 7017;
inline constexpr int32_t kModularConnection = 7018;

// Sub-values of a reading update that force a redraw.
inline constexpr int32_t kFirstRedrawSubValue = 330;
inline constexpr int32_t kLastRedrawSubValue = 332;

}  // namespace kestrel::console_code
