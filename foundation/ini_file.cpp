/*
 * Reads and edits one INI file on disk, keeping no parsed contents between calls. Readers take
 * lock_, load the lines afresh and walk them with ini::ParseLine. Edits are lambdas that turn the
 * current lines into new text, and all of them run inside Rewrite, which holds a file lock from
 * the read to the replacement. Notes on failed reads and failed rewrites are kept apart and
 * fetched after the call that failed.
 */
#include "foundation/ini_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "foundation/config_manager.h"
#include "foundation/status.h"
#include "foundation/text.h"
#include "platform/files/file_replace.h"

namespace kestrel {

namespace {

// An entry is one line of the file, so a break inside a value such as "a\r\n[Other]" would be read
// back as a second line, here a new section header.
bool HasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != text.npos;
}

}  // namespace

// The file is looked for once. Nothing below resets this status, so a file created later is not
// picked up by the same object.
IniFile::IniFile(std::string path) : path_(std::move(path)) {
    struct stat st {};
    if (stat(path_.c_str(), &st) != 0) {
        status_ = status::kConfigMissing;
    }
}

// Callers hold lock_, which also guards readFailure_. On failure `lines` is left as it was, and
// kNotConnected adds no note.
Status IniFile::ReadLines(std::vector<std::string>& lines) {
    if (status_ == status::kConfigMissing) {
        return Status::kNotConnected;
    }
    std::string text;
    if (!platform::ReadWholeFile(path_, text)) {
        readFailure_ =
            platform::BaseName(path_) + " cannot be read: " + platform::FileErrorText(errno);
        return Status::kFileFailed;
    }
    readFailure_.clear();
    lines = ini::SplitLines(text);
    return Status::kOk;
}

// The lines are read after the file lock is taken, so an edit works on what the last holder of
// that lock wrote. An edit that answers anything but kOk leaves the file untouched and failure_
// empty.
template <typename Edit>
Status IniFile::Rewrite(Edit edit) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    failure_.clear();
    if (status_ == status::kConfigMissing) {
        return Status::kNotConnected;
    }
    // The note names the file that failed (the lock is a file of its own) and why.
    auto failed = [this](const std::string& path, const char* what, int error) {
        failure_ = platform::BaseName(path) + what + platform::FileErrorText(error);
        return Status::kFileFailed;
    };
    platform::FileLock fileLock(path_);
    if (!fileLock.Locked()) {
        return failed(fileLock.Path(), " cannot be used: ", fileLock.Error());
    }
    std::vector<std::string> lines;
    // Cleared so that a nonzero errno after ReadLines points to a system error worth a note; with
    // 0 the plain status is passed on.
    errno = 0;
    if (Status result = ReadLines(lines); result != Status::kOk) {
        return errno != 0 ? failed(path_, " cannot be read: ", errno) : result;
    }
    ini::Rewrite rewrite = edit(lines);
    if (rewrite.status != Status::kOk) {
        return rewrite.status;
    }
    return platform::ReplaceFile(path_, rewrite.text)
               ? Status::kOk
               : failed(path_, " cannot be rewritten: ", errno);
}

// Speaks of the latest Rewrite only, since each one clears the note on entry. A value refused for
// a line break never gets that far and leaves the earlier note standing.
std::string IniFile::LastFailure() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return failure_;
}

std::string IniFile::ReadFailure() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return readFailure_;
}

// An unreadable file gives an empty list, never null. Keys before the first header are dropped,
// and a header that occurs twice gives two sections.
std::unique_ptr<OwnedObjectList> IniFile::ReadAll() {
    auto sections = std::make_unique<OwnedObjectList>();
    std::lock_guard<std::recursive_mutex> guard(lock_);
    std::vector<std::string> lines;
    if (ReadLines(lines) != Status::kOk) {
        return sections;
    }
    ConfigSection* current = nullptr;
    for (const std::string& line : lines) {
        ini::ParsedLine parsed = ini::ParseLine(line);
        if (parsed.kind == ini::LineKind::kHeader) {
            current = new ConfigSection(parsed.name.c_str());
            sections->Append(current);
        } else if (parsed.kind == ini::LineKind::kKey && current != nullptr) {
            current->AddEntry(parsed.name.c_str(), parsed.value.c_str());
        }
    }
    return sections;
}

Status IniFile::ReadSection(std::string_view section, OwnedObjectList& out) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    std::vector<std::string> lines;
    if (Status result = ReadLines(lines); result != Status::kOk) {
        return result;
    }
    bool inSection = false;
    for (const std::string& line : lines) {
        ini::ParsedLine parsed = ini::ParseLine(line);
        if (parsed.kind == ini::LineKind::kHeader) {
            if (inSection) {
                // Only the first section of that name is read. Leaving here keeps inSection true,
                // which the return below takes as found.
                break;
            }
            inSection = EqualsNoCase(parsed.name, section);
        } else if (parsed.kind == ini::LineKind::kKey && inSection) {
            out.Append(new NamePair(parsed.name.c_str(), parsed.value.c_str()));
        }
    }
    return inSection ? Status::kOk : Status::kNoIniSection;
}

// `value` is written only on kOk. The first matching key wins, and a missing section is told apart
// from a missing key.
Status IniFile::ReadKey(std::string_view section, std::string_view key, std::string& value) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    std::vector<std::string> lines;
    if (Status result = ReadLines(lines); result != Status::kOk) {
        return result;
    }
    bool inSection = false;
    for (const std::string& line : lines) {
        ini::ParsedLine parsed = ini::ParseLine(line);
        if (parsed.kind == ini::LineKind::kHeader) {
            if (inSection) {
                // The next header ends the search, so a later section with the same name is not
                // looked at.
                return Status::kNoIniKey;
            }
            inSection = EqualsNoCase(parsed.name, section);
        } else if (parsed.kind == ini::LineKind::kKey && inSection &&
                   EqualsNoCase(parsed.name, key)) {
            value = parsed.value;
            return Status::kOk;
        }
    }
    return inSection ? Status::kNoIniKey : Status::kNoIniSection;
}

Status IniFile::WriteKey(std::string_view section, std::string_view key, std::string_view value) {
    if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) {
        return Status::kValueRefused;
    }
    return Rewrite([&](const std::vector<std::string>& lines) {
        return ini::WriteKey(lines, section, key, value);
    });
}

Status IniFile::AddKey(std::string_view section, std::string_view key, std::string_view value) {
    if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) {
        return Status::kValueRefused;
    }
    if (EqualsNoCase(key, "Specific")) {
        int32_t when = ParseDateTime(value);
        // Seconds are parsed as 0, so an entry for 12:30 counts as passed at 12:30:05. A date that
        // ParseDateTime answers with -1 is dropped the same way.
        if (when < static_cast<int32_t>(std::time(nullptr))) {
            return Status::kOk;  // a one-time entry that has passed is not kept
        }
    }
    return Rewrite([&](const std::vector<std::string>& lines) {
        return ini::AddKey(lines, section, key, value);
    });
}

// Every pair is tried; the answer is the first failure.
Status IniFile::WriteList(std::string_view section, const ObjectList& list) {
    Status result = Status::kOk;
    for (NamePair* pair : Elements<NamePair>(list)) {
        // Each pair is a Rewrite of its own, so pairs already written stay in the file when a
        // later one fails. A null name or value is passed as empty text.
        Status written =
            WriteKey(section, pair->Name() ? pair->Name() : "", pair->Value() ? pair->Value() : "");
        if (result == Status::kOk) {
            result = written;
        }
    }
    return result;
}

Status IniFile::AddList(std::string_view section, const ObjectList& list) {
    Status result = Status::kOk;
    for (NamePair* pair : Elements<NamePair>(list)) {
        // An expired "Specific" pair answers kOk and so does not count as a failure.
        Status added =
            AddKey(section, pair->Name() ? pair->Name() : "", pair->Value() ? pair->Value() : "");
        if (result == Status::kOk) {
            result = added;
        }
    }
    return result;
}

Status IniFile::DeleteSection(std::string_view section) {
    return Rewrite(
        [&](const std::vector<std::string>& lines) { return ini::DeleteSection(lines, section); });
}

Status IniFile::DeleteKey(std::string_view section, std::string_view key) {
    return Rewrite(
        [&](const std::vector<std::string>& lines) { return ini::DeleteKey(lines, section, key); });
}

Status IniFile::RenameSection(std::string_view section, std::string_view newName) {
    if (HasLineBreak(newName)) {
        return Status::kValueRefused;
    }
    return Rewrite([&](const std::vector<std::string>& lines) {
        return ini::RenameSection(lines, section, newName);
    });
}

// Starts from the current local time and overwrites only the fields that hold a number, so "12/25"
// means 25 December of this year at the present hour and minute. Blanks are skipped wherever they
// stand.
int32_t IniFile::ParseDateTime(std::string_view text) const {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    parts.tm_sec = 0;

    // Fields in order: month / day / year , hour : minute.
    std::string fields[5];
    int field = 0;
    for (char c : text) {
        if (c == '/' || c == ',' || c == ':') {
            // A fifth separator would move the index past the end of `fields`; the rest of the
            // text is ignored.
            if (++field >= 5) {
                break;
            }
        } else if (c != ' ') {
            fields[field].push_back(c);
        }
    }
    auto number = [](const std::string& s, int& out) {
        // Six digits at most keep std::stoi within int, so it cannot throw; a sign or a letter
        // makes the field count as absent.
        if (s.empty() || s.size() > 6 || s.find_first_not_of("0123456789") != s.npos) {
            return false;
        }
        out = std::stoi(s);
        return true;
    };
    int value = 0;
    if (number(fields[0], value)) {
        parts.tm_mon = value - 1;
    }
    if (number(fields[1], value)) {
        parts.tm_mday = value;
    }
    if (number(fields[2], value)) {
        if (fields[2].size() <= 2) {
            // "96" gives 2096 and "97" gives 1997. A single digit compares below "96" as well, so
            // "9" gives 2009. Three or more digits are taken as the full year.
            value += fields[2] <= std::string("96") ? 2000 : 1900;  // compared as text
        }
        parts.tm_year = value - 1900;
    }
    if (number(fields[3], value)) {
        parts.tm_hour = value;
    }
    if (number(fields[4], value)) {
        parts.tm_min = value;
    }
    // Daylight saving as in force on that date, not as now: a summer date read in winter
    // would otherwise come out an hour off.
    parts.tm_isdst = -1;
    // mktime carries fields that are out of range instead of failing: month 13 of 2025 becomes
    // January 2026.
    std::time_t when = std::mktime(&parts);
    // Covers mktime's own failure, dates before 1970 and dates too late for 32 bits.
    if (when < 0 || when > INT32_MAX) {
        return -1;
    }
    return static_cast<int32_t>(when);
}

}  // namespace kestrel
