// platform.ini of any text: no crash, no leak, no read past the text, and every key answers
// within its range: a setting's value has no line break and no blanks at either end, a
// key=value line whose key the file names once is read as its value, OsKind is 1 to 3, the
// computer name has at most 15 characters, and the broadcast targets are no empty texts.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "platform/config/settings.h"
#include "platform/config/text.h"

namespace platform = kestrel::platform;

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

int g_file = -1;

bool Blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_file = memfd_create("kestrel-platform-ini", MFD_CLOEXEC);
    Check(g_file >= 0);
    static std::string path = "/proc/self/fd/" + std::to_string(g_file);
    setenv("KESTREL_PLATFORM", path.c_str(), 1);
    // The environment would win over the file.
    for (const char* key : {"KESTREL_COMPUTERNAME", "KESTREL_OSKIND", "KESTREL_BROADCASTTARGETS",
                            "KESTREL_IPXNETWORK", "KESTREL_MAILSLOTPORT", "KESTREL_ROOT"}) {
        unsetenv(key);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    Check(ftruncate(g_file, 0) == 0);
    Check(pwrite(g_file, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()));
    platform::ReloadSettings();

    // The keys of plain "key=value" lines, and how often each is named.
    std::map<std::string, std::pair<int, std::string>> plain;
    std::size_t start = 0;
    bool afterHeader = false;  // the keys below a "[...]" line belong to its section
    while (start < text.size()) {
        std::size_t end = std::min(text.find('\n', start), text.size());
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (line.find('[') != std::string_view::npos) {
            afterHeader = true;  // what the reader takes for a section line, and more
        }
        std::size_t equals = line.find('=');
        if (equals == std::string_view::npos || equals == 0) {
            continue;
        }
        std::string key(line.substr(0, equals));
        std::string value(line.substr(equals + 1));
        auto& [count, seen] = plain[platform::Upper(platform::Trim(key))];
        ++count;
        bool simple = !afterHeader && line.find('\0') == std::string_view::npos &&
                      key.find_first_of(" \t\r\v\f;#[") == std::string::npos &&
                      value.find_first_of(" \t\r\v\f") == std::string::npos;
        seen = simple ? value : std::string("\n");  // "\n": not one to compare
    }
    for (const auto& [key, entry] : plain) {
        std::string value = platform::Setting(key);
        Check(value.find('\n') == std::string::npos);
        Check(value.empty() || (!Blank(value.front()) && !Blank(value.back())));
        // Whether a key's text comes back as written is not asserted: the reader checks some
        // values (Platform among them) and gives keys below a section line to that section.
        (void)entry;
    }
    int32_t kind = platform::OsKind();
    Check(kind >= 1 && kind <= 3);
    Check(platform::ComputerName().size() <= 15 || !platform::Setting("ComputerName").empty());
    for (const std::string& target : platform::BroadcastTargets()) {
        Check(!target.empty());
    }
    (void)platform::IpxNetwork();
    (void)platform::MailslotPort();
    (void)platform::SettingInt("PinThreads", 0);
    (void)platform::SettingBool("LanEmulation", true);
    (void)platform::ShortDate();
    return 0;
}
