#pragma once

// Paths: joining, and the Windows path forms mapped into this world's Root.
//
//   C:\X               Root/drive/c/X
//   \X                 Root/drive/c/X (the root of the current drive, which is C:)
//   \\HOST\SHARE\X     Root/unc/HOST/SHARE/X
//   /X                 /X (a Linux path stays one)
//   X\Y                X/Y (relative to the working directory)
//
// "\" and "/" are both separators. "." and ".." are resolved, and ".." never climbs above the
// drive or share (as on Windows, C:\..\X is C:\X). Where the path does not exist as written but
// a component exists in another case, that spelling is used. Pipe and mailslot names
// (\\HOST\PIPE\N, \\HOST\MAILSLOT\N) are not files and are refused here.

#include <optional>
#include <string>
#include <string_view>

namespace kestrel::platform {

// `first` and `second` joined by one "/"; "\" in either becomes "/". An empty side gives the
// other unchanged but for its separators.
std::string JoinPath(std::string_view first, std::string_view second);

// A host name that may become part of a path: 1 to 63 characters of [A-Za-z0-9._-], no "..".
bool IsValidHostName(std::string_view host);

// A host name as another computer may announce one: IsValidHostName, with no dot at either
// end, so that "." (this computer) and hidden names are refused.
bool IsPlainHostName(std::string_view host);

// The parts of a \\HOST\KIND\REST name ("\" and "/" both separators, KIND in any case, REST
// not empty); nothing for another form. Neither part is checked further.
struct UncName {
    std::string host;
    std::string rest;
};
std::optional<UncName> SplitUncName(std::string_view path, std::string_view kind);

// The Linux path for a Windows or Linux path; nothing for a refused host name, a pipe or
// mailslot name, or an empty path.
std::optional<std::string> MapWindowsPath(std::string_view path);

// MapWindowsPath, or an empty text (which no file operation accepts) where it refuses.
std::string NativePath(std::string_view path);

}  // namespace kestrel::platform
