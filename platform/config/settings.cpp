/*
 * Answers each setting from the environment, then from one cached file, then from a default, and
 * derives the paths and typed values of this process's world from that. Setting is the common
 * entry: the typed readers and the named settings go through it, and it asks a single
 * SettingsCache that loads the file on first use. The cache also remembers which Root was made, so
 * ReloadSettings discards both. Environment variables are read anew on each call, so a change to
 * them needs no reload, except for one that moves the file itself. File checks by owner and mode
 * stand beside this and do not use the cache.
 */
#include "platform/config/settings.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>

#include "platform/config/text.h"
#include "platform/files/file_replace.h"

namespace kestrel::platform {

namespace {

// A variable that is set but empty counts as unset here, unlike in Setting.
std::string EnvOr(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::string(value) : fallback;
}

// HOME, else the password database's home of this user: never a directory that every user may
// write, where anyone could plant the settings that name the Root.
std::string HomeDir() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return home;
    }
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when there is no fixed limit, hence the fallback size. The strings in
    // `entry` lie in this buffer, so pw_dir must be copied out before it goes, as the return does.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr && *found->pw_dir == '/') {
        return found->pw_dir;
    }
    return "/nonexistent";  // no home at all: nothing is read from anywhere
}

// A refused settings file, told once per path and cause.
void TellRefusedSettings(const std::string& path, const std::string& reason) {
    // These statics are outside the cache, so a reload that meets the same refusal again stays
    // quiet.
    static std::mutex lock;
    static std::string told;
    std::lock_guard guard(lock);
    if (told != path + reason) {
        told = path + reason;
        std::fprintf(stderr, "%s: the settings file %s is not used: %s.\n",
                     program_invocation_short_name, path.c_str(), reason.c_str());
    }
}

// One mutex guards the table, the loaded flag and the Root mark. Load runs with it held, so
// nothing called from Load may go through Setting or Cache(): the mutex is not recursive and the
// thread would wait for itself. SettingsFile reads the environment directly and keeps to this.
class SettingsCache {
  public:
    std::optional<std::string> Lookup(const std::string& upperKey) {
        std::lock_guard<std::mutex> guard(lock_);
        if (!loaded_) {
            Load();
        }
        auto found = values_.find(upperKey);
        if (found == values_.end()) {
            return std::nullopt;
        }
        return found->second;
    }

    void Forget() {
        std::lock_guard<std::mutex> guard(lock_);
        loaded_ = false;
        values_.clear();
        // The directories are made again after a reload, even when the Root stays the same.
        rootMade_.clear();
    }

    bool RootMade(const std::string& root) {
        std::lock_guard<std::mutex> guard(lock_);
        return !rootMade_.empty() && rootMade_ == root;
    }

    void SetRootMade(const std::string& root) {
        std::lock_guard<std::mutex> guard(lock_);
        rootMade_ = root;
    }

  private:
    void Load() {
        // Set before anything can fail, so a refused or unreadable file is not tried again on
        // every lookup, only after Forget.
        loaded_ = true;
        // The file names the Root, and with it the programs that get started: another user's,
        // or one others may change, is not taken.
        const std::string file = SettingsFile();
        if (std::string reason = UntrustedReason(file); !reason.empty()) {
            TellRefusedSettings(file, reason);
            return;
        }
        // Never blocking: a FIFO planted at the file is refused, not waited on.
        std::string content;
        if (!ReadWholeFile(file, content)) {
            return;
        }
        std::istringstream in(content);
        std::string line;
        while (std::getline(in, line)) {
            std::string_view text = Trim(line);
            // Section headers are skipped, so keys from all sections share one table.
            if (text.empty() || text.front() == ';' || text.front() == '#' || text.front() == '[') {
                continue;
            }
            auto equals = text.find('=');
            if (equals == std::string_view::npos) {
                continue;
            }
            std::string key = Upper(Trim(text.substr(0, equals)));
            if (!key.empty()) {
                // The first equals sign splits the line, so "A = b=c" stores "b=c" under "A". A
                // later line with the same key replaces the earlier one, and an empty value is
                // stored as a set one.
                values_[key] = std::string(Trim(text.substr(equals + 1)));
            }
        }
    }

    std::mutex lock_;
    bool loaded_ = false;
    std::map<std::string, std::string> values_;
    std::string rootMade_;  // the Root whose directories were last made
};

SettingsCache& Cache() {
    static SettingsCache cache;
    return cache;
}

}  // namespace

std::string SettingsFile() {
    std::string configHome = EnvOr("XDG_CONFIG_HOME", HomeDir() + "/.config");
    return EnvOr("KESTREL_PLATFORM", configHome + "/kestrel/platform.ini");
}

std::string Setting(std::string_view key, std::string_view fallback) {
    std::string upperKey = Upper(key);
    std::string envName = "KESTREL_" + upperKey;
    // A variable that is set but empty still wins over the file and the fallback: KESTREL_ROOT=
    // makes Root the empty text.
    if (const char* value = std::getenv(envName.c_str())) {
        return value;
    }
    if (auto value = Cache().Lookup(upperKey)) {
        return *value;
    }
    return std::string(fallback);
}

int32_t SettingInt(std::string_view key, int32_t fallback) {
    std::string text = Setting(key);
    if (text.empty()) {
        return fallback;
    }
    char* end = nullptr;
    // strtol reports overflow through errno and does not clear it on success, so an old error
    // would otherwise spoil a good number.
    errno = 0;
    long value = std::strtol(text.c_str(), &end, 10);
    // Blanks after the number are allowed, other text is not: "12 " gives 12, "12x" the fallback.
    // The range test matters where long is wider than 32 bits.
    if (errno != 0 || !Trim(end).empty() || value < INT32_MIN || value > INT32_MAX) {
        return fallback;
    }
    return static_cast<int32_t>(value);
}

bool SettingBool(std::string_view key, bool fallback) {
    std::string text = Upper(Trim(Setting(key)));
    if (text == "1" || text == "YES" || text == "ON" || text == "TRUE") {
        return true;
    }
    if (text == "0" || text == "NO" || text == "OFF" || text == "FALSE") {
        return false;
    }
    return fallback;
}

std::string RootDirectory() {
    std::string stateHome = EnvOr("XDG_STATE_HOME", HomeDir() + "/.local/state");
    std::string root = Setting("Root", stateHome + "/kestrel");
    if (Cache().RootMade(root)) {
        return root;  // asked on every request: made once per root (and per reload)
    }
    // Make the whole chain; only the last step gets the private mode.
    for (std::size_t slash = root.find('/', 1); slash != std::string::npos;
         slash = root.find('/', slash + 1)) {
        mkdir(root.substr(0, slash).c_str(), 0755);
    }
    // Other failures leave the Root unmarked, so the next call tries again; the path is returned
    // either way.
    if (mkdir(root.c_str(), 0700) == 0 || errno == EEXIST) {
        Cache().SetRootMade(root);
    }
    return root;
}

bool MakePrivateDirectory(const std::string& path) {
    mkdir(path.c_str(), 0700);  // an existing one is looked at below
    struct stat info {};
    // lstat looks at the name itself, so a symbolic link is refused even if it leads to a
    // directory of this user.
    if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid()) {
        return false;
    }
    return (info.st_mode & 077) == 0 || chmod(path.c_str(), 0700) == 0;
}

// stat follows links, so the target is judged. Write permission for group or others is enough for
// a reason: 0664 & 022 is 020 and is reported, 0644 & 022 is 0 and is not.
std::string UntrustedReason(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return {};
    }
    if (info.st_uid != geteuid() && info.st_uid != 0) {
        return "it belongs to user " + std::to_string(info.st_uid);
    }
    if ((info.st_mode & 022) != 0) {
        char text[64];
        std::snprintf(text, sizeof text, "other users may write it (mode %04o)",
                      static_cast<unsigned>(info.st_mode & 07777));
        return text;
    }
    return {};
}

std::optional<uint32_t> OpenToOthers(const std::string& path) {
    struct stat info {};
    // Execute bits do not count: 0711 gives nothing, while 0640 is returned for its group read
    // bit.
    if (stat(path.c_str(), &info) != 0 || (info.st_mode & 066) == 0) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(info.st_mode & 07777);
}

void ReloadSettings() {
    Cache().Forget();
}

std::string ComputerName() {
    std::string name = Setting("ComputerName");
    if (!name.empty()) {
        return name;
    }
    char host[256] = {};
    // One byte less than the array is offered, so the last zero remains even if the name is cut
    // off.
    if (gethostname(host, sizeof host - 1) != 0) {
        return {};
    }
    name = Upper(host);
    // Without a dot, find gives npos and the whole name stays. "workstation-number7.lan" becomes
    // WORKSTATION-NUMBER7 here and WORKSTATION-NUM after the cut to 15.
    name = name.substr(0, name.find('.'));
    return name.substr(0, 15);
}

std::string Domain() {
    return Setting("Domain", "WORKGROUP");
}

int32_t OsKind() {
    int32_t kind = SettingInt("OsKind", 2);
    return kind >= 1 && kind <= 3 ? kind : 2;
}

std::vector<std::string> BroadcastTargets() {
    std::string text = Setting("BroadcastTargets", kLimitedBroadcast);
    std::vector<std::string> targets;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of(", \t", start);
        if (end == std::string::npos) {
            end = text.size();
        }
        // Two separators in a row leave an empty piece, which is skipped, so "a, b" gives two
        // targets. A value that is set but empty gives an empty list, not the default.
        if (end > start) {
            targets.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return targets;
}

bool IpxEmulation() {
    return SettingBool("IpxEmulation", false);
}

uint32_t IpxNetwork() {
    std::string text(Trim(Setting("IpxNetwork")));
    char* end = nullptr;
    unsigned long value = std::strtoul(text.c_str(), &end, 16);
    // The whole text has to be hexadecimal: "1F" gives 31, "1G" falls back to 1.
    if (text.empty() || *end != '\0' || value > UINT32_MAX) {
        return 1;
    }
    return static_cast<uint32_t>(value);
}

uint16_t MailslotPort() {
    int32_t port = SettingInt("MailslotPort", 21137);
    // The range is checked before narrowing; 65537 would otherwise turn into port 1.
    return port > 0 && port <= 65535 ? static_cast<uint16_t>(port) : 21137;
}

bool NetworkPresent() {
    return SettingBool("NetworkPresent", true);
}
bool LanEmulation() {
    return SettingBool("LanEmulation", true);
}
bool PinThreads() {
    return SettingBool("PinThreads", true);
}
// The number is passed on without a range check; only text that SettingInt refuses gives 1252.
int32_t CodePage() {
    return SettingInt("CodePage", 1252);
}
std::string ShortDate() {
    return Setting("ShortDate", "M/d/yy");
}
std::string DateSep() {
    return Setting("DateSep", "/");
}
std::string TimeSep() {
    return Setting("TimeSep", ":");
}

}  // namespace kestrel::platform
