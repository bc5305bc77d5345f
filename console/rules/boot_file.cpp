/*
 * Points the serial-mouse switch of the boot entries at a new port, keeping a backup.
 * UpdateBootIniSerialMice drives the work in a fixed order: check the port, read the file, copy it
 * to the backup, edit the text in memory, replace the file. The steps on disk go through the
 * BootFiles interface, while RewriteSerialMice works on text alone. File steps report errno
 * values, which the driver turns into a BootResult, and BootResultNote makes a sentence of that
 * result for the user.
 */
#include "console/rules/boot_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "platform/config/path.h"
#include "platform/config/settings.h"
#include "platform/files/file_replace.h"

namespace kestrel {

namespace {

constexpr std::string_view kSystemLine = "Windows NT";
constexpr std::string_view kSwitch = "NoSerialMice";
constexpr std::string_view kSwitchEnds = " \t\r\v\f/\"";

// At least one digit must follow, so "COM" alone fails and "COM12" passes. The comparison is
// case-sensitive: "com1" passes only if it is a listed port.
bool IsComPort(std::string_view port) {
    if (port.size() <= 3 || !port.starts_with("COM")) {
        return false;
    }
    for (char c : port.substr(3)) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// Characters that would end the switch or start another one on the boot line.
bool HasUnsafeCharacter(std::string_view port) {
    for (char c : port) {
        auto byte = static_cast<unsigned char>(c);
        if (byte <= ' ' || byte == 0x7F || c == '/' || c == '"') {
            return true;
        }
    }
    return false;
}

// Entries are compared whole and untrimmed: in "COM1,ttyS0" the name "ttyS0" matches but "ttyS"
// does not, and a blank after a comma would belong to the entry. The last entry has no comma, so
// substr takes all that is left.
bool IsListedPort(std::string_view port, std::string_view knownPorts) {
    while (!knownPorts.empty()) {
        std::size_t comma = knownPorts.find(',');
        if (knownPorts.substr(0, comma) == port) {
            return true;
        }
        if (comma == std::string_view::npos) {
            break;
        }
        knownPorts.remove_prefix(comma + 1);
    }
    return false;
}

}  // namespace

const char* BootResultReason(BootResult result) {
    switch (result) {
// The enum is built from the same list, so a result added there gets its case here too.
#define KESTREL_BOOT_RESULT(name, reason) \
    case BootResult::name:                \
        return reason;
#include "console/rules/boot_file_results.def"
    }
    return nullptr;
}

std::string BootResultNote(BootResult result, const std::string& path, int error) {
    const char* reason = BootResultReason(result);
    if (reason == nullptr) {
        return {};
    }
    std::string note = "The boot file " + path + " was not updated: " + reason;
    if (error != 0) {
        // A full disk, a read-only file system and a directory in the way each say so.
        const bool backup = result == BootResult::kBackupFailed;
        note += " (" + (backup ? BootBackupPath(path) + ": " : std::string()) +
                platform::FileErrorText(error) + ")";
    }
    return note + ".";
}

// The character check comes first and binds listed names as well, so the server's list cannot
// bring a blank or a "/" onto the boot line. An empty port is refused before it could match an
// empty list entry.
bool IsBootPortName(std::string_view port, std::string_view knownPorts) {
    if (port.empty() || HasUnsafeCharacter(port)) {
        return false;
    }
    return IsComPort(port) || IsListedPort(port, knownPorts);
}

// With port COM2, a "Windows NT" line ending in "/NoSerialMice:COM1 /sos" ends in
// "/NoSerialMice:COM2 /sos". Both searches are case-sensitive. A line that already names the port
// still counts as changed, so the result is then kRewritten.
BootEdit RewriteSerialMice(std::string_view text, std::string_view port) {
    std::string out;
    bool changed = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::string_view line =
            text.substr(start, end == std::string_view::npos ? end : end - start);
        // A last line without a newline moves start to the end of the text, which ends the loop;
        // it gets a CR LF like the others.
        start = end == std::string_view::npos ? text.size() : end + 1;
        // A CRLF file read on Linux keeps its CR; written back it would end CR CR LF.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // Applies to each line, with or without the switch: 127 characters pass, 128 refuse the
        // whole edit.
        if (line.size() > kMaxBootLine) {
            return {BootResult::kLineTooLong, {}};
        }
        std::size_t at = line.find(kSystemLine) != std::string_view::npos ? line.find(kSwitch)
                                                                          : std::string_view::npos;
        if (at == std::string_view::npos) {
            out.append(line);
        } else {
            // The switch ends where the next word, switch or quoted name begins.
            std::size_t blank = line.find_first_of(kSwitchEnds, at + kSwitch.size());
            std::size_t before = out.size();
            out.append(line.substr(0, at));
            out.append(kSwitch);
            out += ':';
            out.append(port);
            if (blank != std::string_view::npos) {
                out.append(line.substr(blank));
            }
            // A longer port name can push a line over the limit that it met before. The CR LF is
            // added later and does not count here.
            if (out.size() - before > kMaxBootLine) {
                return {BootResult::kLineTooLong, {}};
            }
            changed = true;
        }
        out.append("\r\n");
    }
    if (!changed) {
        return {BootResult::kUnchanged, {}};
    }
    // Unlike the line limit, this one counts every CR LF, including those that replaced a bare LF.
    if (out.size() > kMaxBootContent) {
        return {BootResult::kContentTooLong, {}};
    }
    return {BootResult::kRewritten, std::move(out)};
}

int PlatformBootFiles::Read(const std::string& path, std::string& text) {
    // lstat looks at the link itself where stat would follow it, so a symbolic link can be told
    // apart and refused.
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        return errno;
    }
    if (S_ISLNK(st.st_mode)) {
        return ELOOP;
    }
    if (!S_ISREG(st.st_mode)) {
        return S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
    }
    // Cleared so that an older error is not reported as this one's; a failure that sets no errno
    // becomes EIO.
    errno = 0;
    if (!platform::ReadWholeFile(path, text)) {
        return errno != 0 ? errno : EIO;
    }
    return 0;
}

int PlatformBootFiles::Copy(const std::string& from, const std::string& to) {
    // Written beside the backup and renamed over it, so that a full disk leaves the old backup
    // whole; a new backup is no more open than the boot file.
    std::string text;
    struct stat st {};
    errno = 0;
    if (lstat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        !platform::ReadWholeFile(from, text)) {
        return errno != 0 ? errno : EIO;
    }
    errno = 0;
    // The mask keeps only read and write bits: a boot file of mode 0755 gives a backup of 0644.
    if (!platform::ReplaceFile(to, text, st.st_mode & 0666)) {
        return errno != 0 ? errno : EIO;
    }
    return 0;
}

bool PlatformBootFiles::Replace(const std::string& path, const std::string& text) {
    return platform::ReplaceFile(path, text);
}

void PlatformBootFiles::SetAttributes(const std::string& /*path*/, uint32_t /*attributes*/) {}

std::string BootFilePath() {
    std::string setting = platform::Setting("BootFile");
    return platform::NativePath(setting.empty() ? std::string("C:\\BOOT.INI") : setting);
}

std::string BootBackupPath(const std::string& bootPath) {
    // Only the last extension is replaced, and a name without one gets ".KSB" added.
    return std::filesystem::path(bootPath).replace_extension("KSB").string();
}

BootResult UpdateBootIniSerialMice(const std::string& port, const std::string& knownPorts,
                                   BootFiles& files, const std::string& bootPath, int* error) {
    int ignored = 0;
    // Bound to a local when the caller passes null, so the steps below can set it without a check.
    int& failure = error != nullptr ? *error : ignored;
    failure = 0;
    if (!IsBootPortName(port, knownPorts)) {
        return BootResult::kBadPort;
    }
    std::string text;
    // A missing file and a link have results of their own and leave the error at 0; other causes
    // are passed on as errno.
    if (int read = files.Read(bootPath, text); read != 0) {
        if (read == ENOENT) {
            return BootResult::kNoBootFile;
        }
        if (read == ELOOP) {
            return BootResult::kBootFileIsLink;
        }
        failure = read;
        return BootResult::kReadFailed;
    }
    // Without a backup nothing is written: a failed rewrite must leave a way back.
    if (int copied = files.Copy(bootPath, BootBackupPath(bootPath)); copied != 0) {
        if (copied == ELOOP) {
            return BootResult::kBackupIsLink;
        }
        failure = copied;
        return BootResult::kBackupFailed;
    }
    files.SetAttributes(bootPath, BootFiles::kNormalAttributes);
    // The backup is already renewed here, even if the edit then finds nothing to change or a line
    // too long.
    BootEdit edit = RewriteSerialMice(text, port);
    BootResult result = edit.result;
    errno = 0;
    if (result == BootResult::kRewritten && !files.Replace(bootPath, edit.text)) {
        result = BootResult::kWriteFailed;
        failure = errno != 0 ? errno : EIO;
    }
    // Reached after a refused edit or a failed write too, so the normal attributes set above do
    // not stay behind.
    files.SetAttributes(bootPath, BootFiles::kHiddenArchive);
    return result;
}

}  // namespace kestrel
