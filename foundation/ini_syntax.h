#pragma once

// The line syntax of KESTREL.INI and the rewrites made on it, on lines held in memory.
//
//   ; comment                  (first character that is not white space)
//   [ Section ]                ("[" in the first column; the closing "]" is optional)
//   key = value                (blanks around "=" optional; no "=" means an empty value)
//
// Section names and keys compare without regard to case; the first occurrence wins. The
// rewrites normalise the headers they pass through and the key lines they write, and drop the
// comment lines of a section that lie before the key they searched for.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/status.h"

namespace kestrel::ini {

enum class LineKind { kNone, kComment, kHeader, kKey };

struct ParsedLine {
    LineKind kind = LineKind::kNone;
    std::string name;   // section name of a header, key of a key line
    std::string value;  // value of a key line
};

ParsedLine ParseLine(std::string_view line);

// The written forms: "[ name ]" and " key = value" (without the newline).
std::string HeaderLine(std::string_view name);
std::string KeyLine(std::string_view key, std::string_view value);

// Splits a file's text into lines; the CRs at the end of every line are dropped.
std::vector<std::string> SplitLines(std::string_view text);

// Result of an in-memory rewrite: `status` 0 when `text` is the new file, else kNoIniSection (no
// section) or kNoIniKey (no key) with the file to be left unchanged.
struct Rewrite {
    Status status = Status::kOk;
    std::string text;
};

Rewrite WriteKey(const std::vector<std::string>& lines, std::string_view section,
                 std::string_view key, std::string_view value);
Rewrite AddKey(const std::vector<std::string>& lines, std::string_view section,
               std::string_view key, std::string_view value);
Rewrite DeleteSection(const std::vector<std::string>& lines, std::string_view section);
Rewrite DeleteKey(const std::vector<std::string>& lines, std::string_view section,
                  std::string_view key);
Rewrite RenameSection(const std::vector<std::string>& lines, std::string_view section,
                      std::string_view newName);

}  // namespace kestrel::ini
