#pragma once

// The serial-mouse switch of the Windows NT boot entries: when the UPS moves to another serial
// port, the entries' "NoSerialMice" switch follows it so that the system leaves that port to
// the UPS. The edit itself is a text transform; the file work goes through a small shim.

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrel {

enum class BootResult {
#define KESTREL_BOOT_RESULT(name, reason) name,
#include "console/rules/boot_file_results.def"
};

// Why the update was refused or failed; null when nothing went wrong.
const char* BootResultReason(BootResult result);
// The note for a refusal or a failure; empty when nothing went wrong. `error`, the errno of the
// file step that failed (0: none known), adds its cause and, for the backup, the backup's path.
std::string BootResultNote(BootResult result, const std::string& path, int error = 0);

// The limits of the boot file's reader: the characters of a line (without its ending) and of
// the whole new content.
inline constexpr std::size_t kMaxBootLine = 127;
inline constexpr std::size_t kMaxBootContent = 4095;

// A port name that may go on a boot line: "COM" and digits, or one of `knownPorts` (the
// server's comma-separated port names); never one with a blank, a control character, a "/" or
// a quote, which would add switches of its own.
bool IsBootPortName(std::string_view port, std::string_view knownPorts);

struct BootEdit {
    BootResult result;  // kRewritten, kUnchanged, kLineTooLong or kContentTooLong
    std::string text;   // the new content when rewritten
};
// Every line holding both "Windows NT" and "NoSerialMice" gets "NoSerialMice:<port>" in place
// of its switch (from "NoSerialMice" up to the next white space, "/" or quote); every line ends
// in CR LF. The port is taken as it stands.
BootEdit RewriteSerialMice(std::string_view text, std::string_view port);

// The file work of the update.
class BootFiles {
  public:
    virtual ~BootFiles() = default;
    // 0, ENOENT for a missing file, ELOOP for one that is a symbolic link, or another errno
    // value.
    [[nodiscard]] virtual int Read(const std::string& path, std::string& text) = 0;
    // Copies `from` to `to`, replacing an older copy whole or not at all: 0, ELOOP when `to` is
    // a symbolic link, or another errno value.
    [[nodiscard]] virtual int Copy(const std::string& from, const std::string& to) = 0;
    // Replaces the content atomically; the file keeps its mode.
    [[nodiscard]] virtual bool Replace(const std::string& path, const std::string& text) = 0;
    // The Windows attributes (kNormalAttributes, kHiddenArchive); they guard nothing the edit
    // relies on, so a failure is nobody's business.
    virtual void SetAttributes(const std::string& path, uint32_t attributes) = 0;

    static constexpr uint32_t kNormalAttributes = 0x80;
    static constexpr uint32_t kHiddenArchive = 0x22;
};

// The files of this computer. Linux files have no hidden or archive attributes: setting them
// does nothing, and the replaced file keeps its mode instead.
class PlatformBootFiles : public BootFiles {
  public:
    [[nodiscard]] int Read(const std::string& path, std::string& text) override;
    [[nodiscard]] int Copy(const std::string& from, const std::string& to) override;
    [[nodiscard]] bool Replace(const std::string& path, const std::string& text) override;
    void SetAttributes(const std::string& path, uint32_t attributes) override;
};

// The boot file (platform setting BootFile, default C:\BOOT.INI in this world's Root) and its
// backup copy beside it ("BOOT.KSB": the boot file's name with the extension KSB).
std::string BootFilePath();
std::string BootBackupPath(const std::string& bootPath);

// Checks the port, copies the boot file to its backup, rewrites the switch and replaces the
// file when a line changed. A refused port, a refused line, or a backup that cannot be made
// leaves the file as it was. `error`, when given, receives the errno of the file step that
// failed (0 for the other results).
[[nodiscard]] BootResult UpdateBootIniSerialMice(const std::string& port,
                                                 const std::string& knownPorts, BootFiles& files,
                                                 const std::string& bootPath, int* error = nullptr);

}  // namespace kestrel
