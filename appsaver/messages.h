#pragma once

// The saver's messages. Their texts live in a message catalogue, a data file (never loaded as
// code) named by Services\Messages ImagePath, "bellnote.dll" by default. A relative path is
// taken next to the program, never in the working directory. One entry a line:
//
//   # comment
//   0xC000A350=The setting %2 is missing from %1.
//
// %1 ... %99 are the inserts, always put in as text (a "!format!" after the number is skipped),
// %% is a "%" and %n a line break. [Section] lines (languages) are ignored.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/config/system_errors.h"
#include "platform/process/prompter.h"

namespace kestrel {

inline constexpr uint32_t kMsgCaption = 0x4000A300;
inline constexpr uint32_t kMsgUnsupportedPlatform = 0xC000A311;
inline constexpr uint32_t kMsgSettingMissing = 0xC000A350;     // key path, value name
inline constexpr uint32_t kMsgSettingOutOfRange = 0xC000A352;  // name, path, value, low, high
inline constexpr char kDefaultMessageLibrary[] = "bellnote.dll";
inline constexpr char kFallbackCaption[] = "NRV Brindlecrest";
using platform::kErrorCallNotImplemented;
using platform::kErrorMessageNotFound;

class MessageCatalogue {
  public:
    // 0, or the error of opening the file (2 when it does not exist, 5 when it may not be read).
    [[nodiscard]] int32_t Load(const std::string& path);
    [[nodiscard]] bool Find(uint32_t id, std::string* text) const;

  private:
    std::map<uint32_t, std::string> texts_;
};

// `pattern` with its inserts put in as text.
std::string FormatMessageText(const std::string& pattern, const std::vector<std::string>& inserts);

// Where the catalogue is read from: ImagePath (expanded; a Windows path is mapped) or the default,
// by ProgramFilePath when relative.
std::string MessageLibraryPath();

// A relative file name of the program's: next to the program (the build tree), else in the
// installed prefix's share/kestrel beside the program's bin/; next to the program when it is in
// neither, so that a failure names where it was looked for first.
std::string ProgramFilePath(const std::string& programDirectory, const std::string& name);

// The text of message `id` with `inserts` (or the raw text with `ignoreInserts`), from `module`
// when given, else from the catalogue at MessageLibraryPath(). 0, or the load error, or 317 when
// the catalogue has no such message.
[[nodiscard]] int32_t LoadMessageText(uint32_t id, const std::vector<std::string>& inserts,
                                      std::string* text, bool ignoreInserts = false,
                                      const MessageCatalogue* module = nullptr);
// Message `id` with the inserts key path and value name, or the system's text of why it could
// not be had; shown with `icon`.
void ReportMessage(uint32_t id, const std::string& keyPath, const std::string& valueName,
                   platform::PromptIcon icon);
// Through the prompter, with message 0x4000A300 as the caption ("NRV Brindlecrest" without it).
void ShowMessageBox(const std::string& text, platform::PromptIcon icon);
// The system's text for a Windows error number, or "Unknown System Error <code>".
std::string GetSystemErrorText(int32_t code);

// The error the operating-system version query leaves: never 120 on Linux.
[[nodiscard]] int32_t OsVersionQueryError();
[[nodiscard]] bool IsPlatformUnsupported(int32_t versionQueryError = OsVersionQueryError());
void ReportUnsupportedPlatform();

}  // namespace kestrel
