/*
 * Turns message numbers into text and shows it in boxes. LoadMessageText locates the catalogue
 * through MessageLibraryPath, has MessageCatalogue parse its number=text lines, looks the number
 * up and lets FormatMessageText fill in the inserts; ReportMessage and ShowMessageBox build on it.
 * Called without a catalogue, it reads the file anew each time, so no texts are kept between
 * calls. Failures travel as Windows error numbers, which GetSystemErrorText puts into words.
 */
#include "appsaver/messages.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "appsaver/registry.h"
#include "appsaver/settings.h"
#include "platform/config/path.h"
#include "platform/files/file_replace.h"

namespace kestrel {

namespace {

std::string ProgramDirectory() {
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) {
        return ".";
    }
    std::string path(buffer, static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

bool IsRelativePath(const std::string& path) {
    if (path.empty() || path[0] == '/' || path[0] == '\\') {
        return false;
    }
    return !(path.size() >= 2 && path[1] == ':');
}

// Windows error numbers the catalogue and the registry give, as the system words them.
int ErrnoFor(int32_t code) {
    switch (code) {
        case 2:
            return ENOENT;
        case 3:
            return ENOTDIR;
        case 5:
            return EACCES;
        case 8:
            return ENOMEM;
        case 30:
            return EIO;
        case 87:
            return EINVAL;
        default:
            return 0;
    }
}

}  // namespace

// Forgets the earlier texts even when the read then fails. The error is 5 for denied access and 2
// for every other failure.
int32_t MessageCatalogue::Load(const std::string& path) {
    texts_.clear();
    // Read whole and never blocking: a FIFO planted at the file is refused, not waited on.
    std::string content;
    // Cleared so that an EACCES left over from an earlier call is not taken for the reason this
    // read failed.
    errno = 0;
    if (!platform::ReadWholeFile(path, content)) {
        return errno == EACCES ? 5 : 2;
    }
    std::istringstream in(content);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const size_t equals = line.find('=');
        if (line.empty() || line[0] == '#' || line[0] == '[' || equals == std::string::npos) {
            continue;
        }
        errno = 0;
        char* end = nullptr;
        const std::string key = line.substr(0, equals);
        // Base 0 takes decimal, 0x hexadecimal and octal with a leading zero: 0x10=Text is stored
        // under 16, 010=Text under 8. The key must be a number to its last character, so a space
        // before the equals sign drops the line. A repeated number replaces the earlier text.
        const unsigned long id = std::strtoul(key.c_str(), &end, 0);
        if (errno != 0 || end == key.c_str() || *end != '\0' || id > 0xffffffffUL) {
            continue;
        }
        texts_[static_cast<uint32_t>(id)] = line.substr(equals + 1);
    }
    return 0;
}

bool MessageCatalogue::Find(uint32_t id, std::string* text) const {
    auto it = texts_.find(id);
    if (it == texts_.end()) {
        return false;
    }
    *text = it->second;
    return true;
}

// Inserts are not scanned again, so a percent sign inside one is kept. For "%1!s! lost" and the
// insert "A", number becomes 1, `at` moves past the second exclamation mark to 5, and the result
// is "A lost". A lone % at the end and unknown pairs such as %0 stay as written.
std::string FormatMessageText(const std::string& pattern, const std::vector<std::string>& inserts) {
    std::string out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c != '%' || i + 1 >= pattern.size()) {
            out += c;
            continue;
        }
        const char next = pattern[i + 1];
        if (next == '%') {
            out += '%';
            ++i;
        } else if (next == 'n') {
            out += '\n';
            ++i;
        } else if (next >= '1' && next <= '9') {
            size_t at = i + 1;
            size_t number = 0;
            // Reads at most two digits; the first is 1 to 9, so number - 1 below cannot wrap.
            while (at < pattern.size() && at < i + 3 && pattern[at] >= '0' && pattern[at] <= '9') {
                number = number * 10 + static_cast<size_t>(pattern[at] - '0');
                ++at;
            }
            // A printf-style "!d!" would read a number where a text is: every insert is text.
            if (at < pattern.size() && pattern[at] == '!') {
                const size_t close = pattern.find('!', at + 1);
                if (close != std::string::npos) {
                    at = close + 1;
                }
            }
            if (number <= inserts.size()) {
                out += inserts[number - 1];
            } else {
                out += pattern.substr(i, at - i);  // no such insert: left as written
            }
            i = at - 1;
        } else {
            out += c;
        }
    }
    return out;
}

std::string MessageLibraryPath() {
    std::string path = kDefaultMessageLibrary;
    std::string configured;
    if (ReadStringSetting(kMessagesKey, "ImagePath", &configured) == 0 && !configured.empty()) {
        path = configured;
    }
    if (IsRelativePath(path)) {
        return ProgramFilePath(ProgramDirectory(), path);
    }
    return platform::NativePath(path);
}

// For /usr/bin the second place tried is /usr/share/kestrel; a directory directly under the root,
// such as /bin, goes through /bin/.. instead. When neither file exists, the path beside the
// program is returned and the later load reports the failure.
std::string ProgramFilePath(const std::string& programDirectory, const std::string& name) {
    const std::string beside = platform::JoinPath(programDirectory, name);
    if (access(beside.c_str(), F_OK) == 0) {
        return beside;
    }
    const size_t slash = programDirectory.rfind('/');
    const std::string prefix = slash == std::string::npos || slash == 0
                                   ? programDirectory + "/.."
                                   : programDirectory.substr(0, slash);
    const std::string shared =
        platform::JoinPath(platform::JoinPath(prefix, "share/kestrel"), name);
    return access(shared.c_str(), F_OK) == 0 ? shared : beside;
}

int32_t LoadMessageText(uint32_t id, const std::vector<std::string>& inserts, std::string* text,
                        bool ignoreInserts, const MessageCatalogue* module) {
    MessageCatalogue loaded;
    if (module == nullptr) {
        if (int32_t error = loaded.Load(MessageLibraryPath()); error != 0) {
            return error;
        }
        module = &loaded;
    }
    // The catalogue has one language: the language ids tried in turn all come to it.
    std::string pattern;
    if (!module->Find(id, &pattern)) {
        return kErrorMessageNotFound;
    }
    if (text) {
        *text = ignoreInserts ? pattern : FormatMessageText(pattern, inserts);
    }
    return 0;
}

// The key path fills %1 and the value name %2. When the message cannot be loaded, the box shows
// the wording of that error instead.
void ReportMessage(uint32_t id, const std::string& keyPath, const std::string& valueName,
                   platform::PromptIcon icon) {
    std::string text;
    if (int32_t error = LoadMessageText(id, {keyPath, valueName}, &text); error != 0) {
        text = GetSystemErrorText(error);
    }
    ShowMessageBox(text, icon);
}

void ShowMessageBox(const std::string& text, platform::PromptIcon icon) {
    std::string caption;
    // The caption is taken raw, without inserts, and a missing or empty one gives way to the
    // fallback, so a box does not depend on the catalogue.
    if (LoadMessageText(kMsgCaption, {}, &caption, true) != 0 || caption.empty()) {
        caption = kFallbackCaption;
    }
    platform::ShowPrompt(caption, text, icon);
}

// Codes without an errno counterpart are printed unsigned: -1 appears as 4294967295.
std::string GetSystemErrorText(int32_t code) {
    if (int e = ErrnoFor(code); e != 0) {
        return std::strerror(e);
    }
    return "Unknown System Error " + std::to_string(static_cast<uint32_t>(code));
}

int32_t OsVersionQueryError() {
    return 0;
}

bool IsPlatformUnsupported(int32_t versionQueryError) {
    return versionQueryError == kErrorCallNotImplemented;
}

// Shows nothing when the text cannot be loaded, unlike ReportMessage, which falls back to the
// error's wording.
void ReportUnsupportedPlatform() {
    std::string text;
    if (LoadMessageText(kMsgUnsupportedPlatform, {}, &text) == 0) {
        ShowMessageBox(text, platform::PromptIcon::kStop);
    }
}

}  // namespace kestrel
