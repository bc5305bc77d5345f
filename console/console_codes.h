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

// What the menu commands read and write.
inline constexpr int32_t kServerShutdownAvailable = 137;
inline constexpr int32_t kCalibrationAvailable = 194;
inline constexpr int32_t kBypassWrite = 220;  // "388" put on bypass, "389" take off
inline constexpr int32_t kTestAlarm = 402;
inline constexpr int32_t kSimulatePowerFailure = 405;
inline constexpr int32_t kCalibrationWrite = 408;  // "410" start, "411" cancel
inline constexpr int32_t kSelfTest = 409;
inline constexpr int32_t kSelfTestAvailable = 505;
inline constexpr int32_t kPowerFailureAvailable = 506;
inline constexpr int32_t kAlarmTestAvailable = 507;
inline constexpr int32_t kBypassAvailable = 508;
inline constexpr int32_t kAioCommunications = 2027;  // "YES": the AIO communication dialog
inline constexpr int32_t kDataLogAvailable = 4007;
inline constexpr int32_t kEventLogAvailable = 5008;
inline constexpr int32_t kServerShutdownWrite = 8401;  // "8403" cancels the server's shutdown
inline constexpr int32_t kServerShutdownAnnounced = 8406;
inline constexpr int32_t kScheduleAvailable = 8410;
inline constexpr int32_t kEventActionsAvailable = 10042;
// The Monitor Server dialog's automatic-connection box, bound for show only.
inline constexpr int32_t kAutoConnectBox = 7057;

// Connection kinds (attribute 107).
inline constexpr int32_t kSimpleConnection = 7015;
inline constexpr int32_t kFullConnection = 7017;
inline constexpr int32_t kModularConnection = 7018;

// Sub-values of a reading update that force a redraw.
inline constexpr int32_t kFirstRedrawSubValue = 330;
inline constexpr int32_t kLastRedrawSubValue = 332;

}  // namespace kestrel::console_code
