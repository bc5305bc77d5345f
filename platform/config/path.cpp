/*
 * Turns Windows path spellings into paths on the native file system. MapWindowsPath picks a base
 * directory from the form of the path, Components splits the remainder, Normalise removes dots,
 * and Resolve matches the result to the case found on disk. The dots must go before Resolve, which
 * looks at the disk one component at a time. Results thus depend on the files present at the time
 * of the call.
 */
#include "platform/config/path.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <vector>

#include "platform/config/settings.h"

namespace kestrel::platform {

namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// Either slash separates, and empty pieces are dropped: "\a//b\" gives "a" and "b".
std::vector<std::string> Components(std::string_view text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = start;
        while (end < text.size() && !IsSeparator(text[end])) {
            ++end;
        }
        if (end > start) {
            parts.emplace_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return parts;
}

// Resolves "." and ".."; ".." at the base is dropped when `clamp`, else kept (relative paths).
std::vector<std::string> Normalise(const std::vector<std::string>& parts, bool clamp) {
    std::vector<std::string> out;
    for (const std::string& part : parts) {
        if (part == ".") {
            continue;
        }
        if (part == "..") {
            // For a, .., .., b the first ".." removes a. The second finds nothing to remove:
            // clamped, it vanishes and leaves b; otherwise the result is .., b. A kept ".." is
            // never removed by a later one.
            if (!out.empty() && out.back() != "..") {
                out.pop_back();
            } else if (!clamp) {
                out.push_back(part);
            }
            continue;
        }
        out.push_back(part);
    }
    return out;
}

bool Exists(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a dangling symbolic link counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

// The entry of `directory` that equals `name` without regard to case; the first in byte order
// when several do, so that the choice does not depend on the directory's order.
std::optional<std::string> FindOtherCase(const std::string& directory, const std::string& name) {
    DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
    if (dir == nullptr) {
        return std::nullopt;
    }
    std::optional<std::string> found;
    while (dirent* entry = readdir(dir)) {
        if (strcasecmp(entry->d_name, name.c_str()) == 0 && (!found || *found > entry->d_name)) {
            found = entry->d_name;
        }
    }
    closedir(dir);
    return found;
}

// `base` followed by `parts`, each part spelled as it exists on disk when only another case
// of it exists. `base` is "" for a relative path.
std::string Resolve(const std::string& base, const std::vector<std::string>& parts) {
    std::string exact = base;
    for (const std::string& part : parts) {
        exact = exact.empty() ? part : JoinPath(exact, part);
    }
    // An exact match wins over other spellings and saves reading any directory.
    if (parts.empty() || Exists(exact)) {
        return exact;
    }
    std::string path = base;
    bool searching = true;
    for (const std::string& part : parts) {
        std::string spelled = part;
        // Each part is looked up under the spelling already found for its parents. With only TEMP
        // on disk, temp/New.txt becomes TEMP/New.txt.
        if (searching && part != "..") {
            std::string candidate = path.empty() ? part : JoinPath(path, part);
            if (!Exists(candidate)) {
                if (auto other = FindOtherCase(path, part)) {
                    spelled = *other;
                } else {
                    // The remaining parts keep the caller's spelling, so a file yet to be created
                    // gets the name that was asked for.
                    searching = false;  // nothing deeper can exist
                }
            }
        }
        path = path.empty() ? spelled : JoinPath(path, spelled);
    }
    return path;
}

}  // namespace

// Joins with exactly one slash, turning backslashes into slashes. Leading slashes of `second` are
// dropped, so it cannot replace `first`: "a/" and "\b" give "a/b". If either side is empty, the
// other is returned with its own slashes kept.
std::string JoinPath(std::string_view first, std::string_view second) {
    std::string out(first);
    for (char& c : out) {
        if (c == '\\') {
            c = '/';
        }
    }
    std::string tail(second);
    for (char& c : tail) {
        if (c == '\\') {
            c = '/';
        }
    }
    if (out.empty()) {
        return tail;
    }
    if (tail.empty()) {
        return out;
    }
    // Stops at one character so that the root "/" survives.
    while (out.size() > 1 && out.back() == '/') {
        out.pop_back();
    }
    std::size_t skip = tail.find_first_not_of('/');
    if (skip == std::string::npos) {
        return out;
    }
    if (out.back() != '/') {
        out += '/';
    }
    return out + tail.substr(skip);
}

bool IsValidHostName(std::string_view host) {
    if (host.empty() || host.size() > 63 || host.find("..") != std::string_view::npos) {
        return false;
    }
    for (char c : host) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-') {
            return false;
        }
    }
    return true;
}

bool IsPlainHostName(std::string_view host) {
    // The validity test must come first: it refuses an empty name, on which front() and back()
    // would be undefined.
    return IsValidHostName(host) && host.front() != '.' && host.back() != '.';
}

// Splits \\HOST\kind\name, with `kind` compared without regard to case. For \\SRV\PIPE\x and
// "PIPE" it gives SRV and x. An empty name is refused; the host is returned as written,
// unvalidated.
std::optional<UncName> SplitUncName(std::string_view path, std::string_view kind) {
    auto separator = [](char c) { return c == '\\' || c == '/'; };
    if (path.size() < 3 || !separator(path[0]) || !separator(path[1])) {
        return std::nullopt;
    }
    path.remove_prefix(2);
    std::size_t end = 0;
    while (end < path.size() && !separator(path[end])) {
        ++end;
    }
    std::string host(path.substr(0, end));
    path.remove_prefix(end);
    // The length test comes first because the indexing and the comparison after it read up to
    // kind.size() + 1.
    if (path.size() <= kind.size() + 2 || !separator(path[0]) ||
        !separator(path[kind.size() + 1]) ||
        strncasecmp(path.data() + 1, kind.data(), kind.size()) != 0) {
        return std::nullopt;
    }
    return UncName{std::move(host), std::string(path.substr(kind.size() + 2))};
}

// The order of the cases matters: a UNC name also starts with a backslash, so it must be tested
// before the current-drive form. Two forward slashes are not UNC and fall through to the native
// absolute case.
std::optional<std::string> MapWindowsPath(std::string_view path) {
    if (path.empty()) {
        return std::nullopt;
    }
    // \\HOST\SHARE\rest
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]) &&
        !(path[0] == '/' && path[1] == '/')) {
        std::vector<std::string> parts = Components(path.substr(2));
        // Host and share go into the base without Normalise, so a share of "." or ".." is refused
        // here. PIPE and MAILSLOT name no files.
        if (parts.size() < 2 || !IsValidHostName(parts[0]) || parts[1] == "." || parts[1] == ".." ||
            strcasecmp(parts[1].c_str(), "PIPE") == 0 ||
            strcasecmp(parts[1].c_str(), "MAILSLOT") == 0) {
            return std::nullopt;
        }
        std::string base = JoinPath(RootDirectory(), "unc");
        base = Resolve(base, {parts[0], parts[1]});
        std::vector<std::string> rest(parts.begin() + 2, parts.end());
        // Clamping keeps ".." inside the share: \\srv\data\..\x ends in unc/srv/data/x.
        return Resolve(base, Normalise(rest, true));
    }
    // C:rest, C:\rest
    if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
        std::string drive(1, static_cast<char>(std::tolower(static_cast<unsigned char>(path[0]))));
        std::string base = JoinPath(JoinPath(RootDirectory(), "drive"), drive);
        // C:rest is treated like C:\rest, as no current directory per drive is kept. C:\a\..\..\b
        // ends in drive/c/b.
        return Resolve(base, Normalise(Components(path.substr(2)), true));
    }
    // \rest: the root of the current drive.
    if (path[0] == '\\') {
        std::string base = JoinPath(JoinPath(RootDirectory(), "drive"), "c");
        return Resolve(base, Normalise(Components(path), true));
    }
    if (path[0] == '/') {
        // A leading ".." may stay here, since the system resolves /.. to / itself.
        return Resolve("/", Normalise(Components(path), false));
    }
    std::vector<std::string> parts = Normalise(Components(path), false);
    // A path such as a\.. cancels out. Resolve would return "" for it, which NativePath uses to
    // mean that no mapping exists.
    if (parts.empty()) {
        return std::string(".");
    }
    return Resolve("", parts);
}

std::string NativePath(std::string_view path) {
    return MapWindowsPath(path).value_or("");
}

}  // namespace kestrel::platform
