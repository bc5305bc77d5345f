/*
 * Keeps registry keys and values in a text file and answers the Reg* calls from a parsed copy in
 * memory. The calls for the registry in use go through one shared Registry, whose mutex covers the
 * handle table and the cached files. Apart from closing a handle, an operation first calls
 * Refresh, which reloads whatever changed on disk, and then resolves the handle to a path. Readers
 * look in view_, the user's keys merged over the machine-wide ones. Writers go through Change,
 * which edits a fresh copy of the user's file under a file lock, so machine-wide entries are never
 * altered.
 */
#include "platform/config/registry.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "platform/config/path.h"
#include "platform/config/registry_form.h"
#include "platform/config/settings.h"
#include "platform/config/text.h"
#include "platform/files/file_replace.h"

namespace kestrel::platform {

namespace {

using namespace registry_form;

// EROFS counts as a denial too, so a write to a read-only file system answers kErrorAccessDenied
// rather than kErrorWriteFault.
bool DeniedError(int error) {
    return error == EACCES || error == EPERM || error == EROFS;
}

// The answer for a registry file that exists but cannot be read.
int32_t ReadError(int error) {
    // The conditional binds looser than ||, so both tests select kErrorAccessDenied. Any other
    // errno, 0 included, becomes kErrorReadFault.
    return DeniedError(error) || error == EISDIR ? kErrorAccessDenied : kErrorReadFault;
}

// ---- the process's view --------------------------------------------------------------------

struct OpenKey {
    // Keeps the caller's spelling; PathOf adapts it to the spelling in the file at each use. The
    // handle holds no pointer into the key map, so it survives reloads and even the deletion of
    // its key.
    std::string path;   // as opened
    std::string upper;  // upper-case path of the key
    bool writable = false;
};

// What tells a changed file, with the owners and modes its trust is judged by (a file given to
// another user, or a directory opened to others, is read no more).
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    // -1 is a size no real file has, so the stamp of a missing file differs from that of an empty
    // one and creating the file is noticed.
    off_t size = -1;
    // Nanoseconds since the epoch, so two writes within the same second can still be told apart.
    int64_t mtime = 0;
    uid_t owner = 0;
    mode_t mode = 0;
    uid_t directoryOwner = 0;
    mode_t directoryMode = 0;
    bool operator==(const FileStamp&) const = default;
};

// Uses stat, which follows symbolic links, so the stamp describes the file a link leads to. For a
// missing file the directory's owner and mode are still filled in, and a change to those alone
// makes Refresh load again.
FileStamp StampOf(const std::string& path) {
    FileStamp stamp;
    struct stat directory {};
    if (stat(DirectoryOf(path).c_str(), &directory) == 0) {
        stamp.directoryOwner = directory.st_uid;
        stamp.directoryMode = directory.st_mode;
    }
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        return stamp;
    }
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    stamp.mtime = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.owner = st.st_uid;
    stamp.mode = st.st_mode;
    return stamp;
}

// The public methods take lock_ themselves and the private ones expect it held. std::mutex is not
// recursive, so a private helper must not call a public method. Where both are needed, lock_ is
// taken before the file lock in Change; keep that order.
class Registry {
  public:
    // The registry file in use, or always `file`.
    Registry() = default;
    // A fixed file also switches off the machine-wide layer: Refresh then never loads system_, and
    // view_ holds that one file's keys.
    explicit Registry(std::string file) : fixedFile_(std::move(file)) {}

    // Opens or creates a key and hands out a new handle, which needs its own Close even when the
    // same key is already open. Write access is settled before the key is looked up, so a registry
    // that cannot be written answers kErrorAccessDenied to a writer even for a missing key.
    int32_t Open(RegHandle parent, std::string_view subkey, RegAccess access, bool create,
                 RegHandle* result) {
        if (result == nullptr) {
            return kErrorInvalidParameter;
        }
        *result = 0;
        std::lock_guard<std::mutex> guard(lock_);
        if (int32_t error = Refresh(); error != kErrorSuccess) {
            return error;
        }
        auto base = PathOf(parent);
        if (!base) {
            return kErrorInvalidHandle;
        }
        auto full = Child(*base, subkey);
        if (!full) {
            return kErrorInvalidParameter;
        }
        std::string upper = Upper(*full);
        bool writable = create || access == RegAccess::kWrite;
        if (writable && !MayWrite()) {
            return kErrorAccessDenied;
        }
        // Looks in the merged view, so a key known only from the machine-wide file counts as
        // existing and creating it writes nothing. Set adds the user's own section later if a
        // value is stored.
        if (!Exists(upper)) {
            if (!create) {
                return kErrorFileNotFound;
            }
            int32_t made = Change([&](KeyMap& keys) {
                // Checked again because Change has just re-read the file under its lock, and
                // another process may have created the key since Refresh.
                if (!ExistsIn(keys, upper)) {
                    // Computed before operator[] inserts the entry: Spelled would otherwise find
                    // the new entry, whose path is still empty, and take the spelling from it.
                    std::string spelled = Spelled(keys, *full);
                    keys[upper].path = spelled;
                }
                return kErrorSuccess;
            });
            if (made != kErrorSuccess) {
                return made;
            }
        }
        // Numbers start at 0x1000 and count up without reuse, so a new handle is not 0, which
        // stands for no key.
        RegHandle handle = nextHandle_++;
        open_[handle] = OpenKey{*full, upper, writable};
        *result = handle;
        return kErrorSuccess;
    }

    // Needs no Refresh, so handles can be closed even while the registry file cannot be read.
    int32_t Close(RegHandle handle) {
        std::lock_guard<std::mutex> guard(lock_);
        if (IsRoot(handle)) {
            return kErrorSuccess;
        }
        return open_.erase(handle) > 0 ? kErrorSuccess : kErrorInvalidHandle;
    }

    // Gathers all figures from one state of the view under a single lock. The name lengths leave
    // out the terminating zero, so a caller adds 1 to size a buffer for EnumKey or EnumValue.
    int32_t Info(RegHandle handle, uint32_t* subkeys, uint32_t* maxSubkey, uint32_t* values,
                 uint32_t* maxName, uint32_t* maxData) {
        std::lock_guard<std::mutex> guard(lock_);
        if (int32_t error = Refresh(); error != kErrorSuccess) {
            return error;
        }
        auto path = PathOf(handle);
        if (!path) {
            return kErrorInvalidHandle;
        }
        std::vector<std::string> children = Children(Upper(*path));
        uint32_t longest = 0;
        for (const std::string& child : children) {
            longest = std::max(longest, static_cast<uint32_t>(child.size()));
        }
        uint32_t valueCount = 0;
        uint32_t longestName = 0;
        uint32_t longestData = 0;
        // A key that exists only through its descendants has no entry of its own and reports no
        // values.
        if (auto found = view_.find(Upper(*path)); found != view_.end()) {
            for (const Value& value : found->second.values) {
                ++valueCount;
                longestName = std::max(longestName, static_cast<uint32_t>(value.name.size()));
                longestData = std::max(longestData, static_cast<uint32_t>(value.data.size()));
            }
        }
        if (subkeys)
            *subkeys = static_cast<uint32_t>(children.size());
        if (maxSubkey)
            *maxSubkey = longest;
        if (values)
            *values = valueCount;
        if (maxName)
            *maxName = longestName;
        if (maxData)
            *maxData = longestData;
        return kErrorSuccess;
    }

    // The list of children is rebuilt from the current view at each call, so an index has meaning
    // only while the keys stay the same. Deleting child 0 moves child 1 to index 0; a caller that
    // deletes while enumerating has to allow for that.
    int32_t EnumKey(RegHandle handle, uint32_t index, char* name, uint32_t* size) {
        if (size == nullptr) {
            return kErrorInvalidParameter;
        }
        std::lock_guard<std::mutex> guard(lock_);
        if (int32_t error = Refresh(); error != kErrorSuccess) {
            return error;
        }
        auto path = PathOf(handle);
        if (!path) {
            return kErrorInvalidHandle;
        }
        std::vector<std::string> children = Children(Upper(*path));
        if (index >= children.size()) {
            return kErrorNoMoreItems;
        }
        return CopyName(children[index], name, size);
    }

    int32_t EnumValue(RegHandle handle, uint32_t index, char* name, uint32_t* nameSize,
                      uint32_t* type, void* data, uint32_t* dataSize) {
        if (nameSize == nullptr) {
            return kErrorInvalidParameter;
        }
        std::lock_guard<std::mutex> guard(lock_);
        if (int32_t error = Refresh(); error != kErrorSuccess) {
            return error;
        }
        auto path = PathOf(handle);
        if (!path) {
            return kErrorInvalidHandle;
        }
        auto found = view_.find(Upper(*path));
        if (found == view_.end() || index >= found->second.values.size()) {
            return kErrorNoMoreItems;
        }
        const Value& value = found->second.values[index];
        // The name goes first, and on success *nameSize already holds its length. If CopyData then
        // answers kErrorMoreData, the caller must set *nameSize back to the buffer's size before
        // trying again.
        int32_t result = CopyName(value.name, name, nameSize);
        if (result != kErrorSuccess) {
            return result;
        }
        return CopyData(value, type, data, dataSize);
    }

    // The value found points into view_, which the next reload rebuilds, so the data is copied out
    // while lock_ is still held.
    int32_t Query(RegHandle handle, const char* name, uint32_t* type, void* data, uint32_t* size) {
        std::lock_guard<std::mutex> guard(lock_);
        if (int32_t error = Refresh(); error != kErrorSuccess) {
            return error;
        }
        auto path = PathOf(handle);
        if (!path) {
            return kErrorInvalidHandle;
        }
        auto found = view_.find(Upper(*path));
        Value* value = found == view_.end() ? nullptr : found->second.Find(name ? name : "");
        if (value == nullptr) {
            return kErrorFileNotFound;
        }
        return CopyData(*value, type, data, size);
    }

    int32_t Set(RegHandle handle, const char* name, uint32_t type, const void* data,
                uint32_t size) {
        std::string valueName = name ? name : "";
        // A value takes one line of the file, so a name with a line break is refused. Null data is
        // accepted only with size 0, which stores an empty value.
        if (valueName.find_first_of("\r\n") != std::string::npos || (data == nullptr && size > 0)) {
            return kErrorInvalidParameter;
        }
        std::lock_guard<std::mutex> guard(lock_);
        auto target = WritableKey(handle);
        if (!target) {
            return target.error;
        }
        std::string bytes(static_cast<const char*>(data), size);
        return Change([&](KeyMap& keys) {
            // The section may be missing although the handle is valid: the key may exist only
            // through descendants or in the machine-wide file, or have been deleted since it was
            // opened. Storing a value then creates the section.
            if (keys.count(target.upper) == 0) {
                std::string spelled = Spelled(keys, target.path);
                keys[target.upper].path = spelled;
            }
            Key& key = keys[target.upper];
            // Replacing in place keeps the value's position, and so its EnumValue index, and the
            // spelling of its name. A new value goes to the end.
            Value* value = key.Find(valueName);
            if (value == nullptr) {
                key.values.push_back(Value{valueName, type, bytes});
            } else {
                value->type = type;
                value->data = bytes;
            }
            return kErrorSuccess;
        });
    }

    // Works on the user's file alone. A value found only in the machine-wide file answers
    // kErrorFileNotFound, and deleting a user's value that hid a machine-wide one makes that one
    // visible again. The key's section stays even when its last value goes.
    int32_t DeleteValue(RegHandle handle, const char* name) {
        std::lock_guard<std::mutex> guard(lock_);
        auto target = WritableKey(handle);
        if (!target) {
            return target.error;
        }
        return Change([&](KeyMap& keys) {
            auto found = keys.find(target.upper);
            if (found == keys.end()) {
                return kErrorFileNotFound;
            }
            auto& values = found->second.values;
            auto it = std::find_if(values.begin(), values.end(), [&](const Value& value) {
                return EqualsNoCase(value.name, name ? name : "");
            });
            if (it == values.end()) {
                return kErrorFileNotFound;
            }
            values.erase(it);
            return kErrorSuccess;
        });
    }

    int32_t DeleteKey(RegHandle parent, std::string_view subkey) {
        std::lock_guard<std::mutex> guard(lock_);
        if (int32_t error = Refresh(); error != kErrorSuccess) {
            return error;
        }
        auto base = PathOf(parent);
        if (!base) {
            return kErrorInvalidHandle;
        }
        auto full = Child(*base, subkey);
        // An empty subkey, or one of backslashes alone, resolves to the parent itself; without
        // this test the call would delete the key it was asked to look below.
        if (!full || subkey.find_first_not_of('\\') == std::string_view::npos) {
            return kErrorInvalidParameter;
        }
        if (!MayWrite()) {
            return kErrorAccessDenied;
        }
        std::string upper = Upper(*full);
        return Change([&](KeyMap& keys) {
            // Past this test and the next the key has a section of its own, because a key without
            // one exists only through its descendants. Both look at the user's file alone, so
            // machine-wide subkeys do not block the deletion and stay visible after it.
            if (!ExistsIn(keys, upper)) {
                return kErrorFileNotFound;
            }
            if (!ChildrenIn(keys, upper).empty()) {
                return kErrorAccessDenied;
            }
            keys.erase(upper);
            return kErrorSuccess;
        });
    }

  private:
    // Either the place to write, or the error to return; `path` and `upper` are filled in only
    // when `error` is kErrorSuccess.
    struct Target {
        std::string upper;
        std::string path;
        int32_t error = kErrorSuccess;
        explicit operator bool() const { return error == kErrorSuccess; }
    };

    // The roots have consecutive numbers, and PathOf uses the offset from the first as an index
    // into kRootNames, so that table must follow the same order.
    static bool IsRoot(RegHandle handle) {
        return handle >= kHkeyClassesRoot && handle <= kHkeyDynData;
    }

    // The key a write through `handle` goes to; lock_ held.
    Target WritableKey(RegHandle handle) {
        Target target;
        if (int32_t error = Refresh(); error != kErrorSuccess) {
            target.error = error;
            return target;
        }
        auto path = PathOf(handle);
        if (!path) {
            target.error = kErrorInvalidHandle;
            return target;
        }
        // Roots have no entry in open_ and so no writable flag; for them MayWrite alone decides.
        // PathOf has already found any other handle, so operator[] does not insert an entry here.
        if (!IsRoot(handle) && !open_[handle].writable) {
            target.error = kErrorAccessDenied;
            return target;
        }
        if (!MayWrite()) {
            target.error = kErrorAccessDenied;
            return target;
        }
        target.path = *path;
        target.upper = Upper(*path);
        return target;
    }

    // The display path of an open handle; lock_ held.
    std::optional<std::string> PathOf(RegHandle handle) {
        if (IsRoot(handle)) {
            return std::string(kRootNames[handle - kHkeyClassesRoot]);
        }
        auto found = open_.find(handle);
        if (found == open_.end()) {
            return std::nullopt;
        }
        // Spelled against the current view, since the file may have been rewritten, with other
        // letter case, after the key was opened.
        return Spelled(view_, found->second.path);
    }

    // Appends the components of `subkey` to `base` and drops empty ones: `\A\\B\` below HKEY_USERS
    // gives HKEY_USERS\A\B, and an empty subkey gives `base`. Line breaks are refused because a
    // key's name takes one line of the file.
    static std::optional<std::string> Child(const std::string& base, std::string_view subkey) {
        if (subkey.find_first_of("\r\n") != std::string_view::npos) {
            return std::nullopt;
        }
        std::string path = base;
        std::size_t start = 0;
        while (start <= subkey.size()) {
            std::size_t end = subkey.find('\\', start);
            if (end == std::string_view::npos) {
                end = subkey.size();
            }
            if (end > start) {
                path += '\\';
                path += subkey.substr(start, end - start);
            }
            start = end + 1;
        }
        return path;
    }

    static bool ExistsIn(const KeyMap& keys, const std::string& upper) {
        if (upper.find('\\') == std::string::npos) {
            return true;  // a root
        }
        if (keys.count(upper) > 0) {
            return true;
        }
        // With the backslash in the prefix, lower_bound lands on the first descendant if there is
        // one, so one comparison is enough. Without it, `A\NRV 2` would pass for a descendant of
        // `A\NRV`.
        std::string prefix = upper + '\\';
        auto it = keys.lower_bound(prefix);
        return it != keys.end() && it->first.compare(0, prefix.size(), prefix) == 0;
    }
    bool Exists(const std::string& upper) const { return ExistsIn(view_, upper); }

    // `path` with each existing component in the case it already has.
    static std::string Spelled(const KeyMap& keys, const std::string& path) {
        std::string upper = Upper(path);
        std::size_t cut = upper.size();
        while (true) {
            std::string prefix = upper.substr(0, cut);
            // The first entry with this prefix may be a sibling: a space sorts before a backslash,
            // so `A\NRV 2` comes ahead of `A\NRV\UPS`. The scan therefore goes on until a
            // component ends exactly at the cut.
            for (auto it = keys.lower_bound(prefix);
                 it != keys.end() && it->first.compare(0, cut, prefix) == 0; ++it) {
                if (it->first.size() == cut || it->first[cut] == '\\') {
                    return it->second.path.substr(0, cut) + path.substr(cut);
                }
            }
            std::size_t slash = cut == 0 ? std::string::npos : upper.rfind('\\', cut - 1);
            if (slash == std::string::npos) {
                return path;
            }
            cut = slash;
        }
    }

    static std::vector<std::string> ChildrenIn(const KeyMap& keys, const std::string& upper) {
        std::vector<std::string> names;
        // Entries of one child need not be adjacent: `P\NRV`, `P\NRV 2`, `P\NRV\UPS` is the map's
        // order, and the third names NRV again. Comparing with the previous name alone would list
        // it twice.
        std::set<std::string> seen;
        std::string prefix = upper + '\\';
        for (auto it = keys.lower_bound(prefix);
             it != keys.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
            // For a direct child `end` is npos; the subtraction still gives a count beyond the
            // text's end, which substr cuts off there.
            std::size_t end = it->first.find('\\', prefix.size());
            std::string child = it->first.substr(prefix.size(), end - prefix.size());
            if (seen.insert(child).second) {
                names.push_back(it->second.path.substr(prefix.size(), child.size()));
            }
        }
        return names;
    }
    std::vector<std::string> Children(const std::string& upper) const {
        return ChildrenIn(view_, upper);
    }

    // `*size` counts the terminating zero on failure but not on success. The name NRV needs a
    // buffer of 4: with 3 the answer is kErrorMoreData and *size is 4, with 4 it succeeds and
    // *size is 3.
    static int32_t CopyName(const std::string& text, char* name, uint32_t* size) {
        if (name == nullptr || *size < text.size() + 1) {
            *size = static_cast<uint32_t>(text.size() + 1);
            return kErrorMoreData;
        }
        std::memcpy(name, text.c_str(), text.size() + 1);
        *size = static_cast<uint32_t>(text.size());
        return kErrorSuccess;
    }

    // The type is given even when the buffer is too small. With null `data` the call succeeds and
    // reports only the size, which lets a caller ask first and allocate after.
    static int32_t CopyData(const Value& value, uint32_t* type, void* data, uint32_t* size) {
        if (type != nullptr) {
            *type = value.type;
        }
        uint32_t needed = static_cast<uint32_t>(value.data.size());
        if (data != nullptr) {
            if (size == nullptr) {
                return kErrorInvalidParameter;
            }
            if (*size < needed) {
                *size = needed;
                return kErrorMoreData;
            }
            std::memcpy(data, value.data.data(), needed);
        }
        if (size != nullptr) {
            *size = needed;
        }
        return kErrorSuccess;
    }

    // Whether this process may change the registry file; lock_ held.
    bool MayWrite() const {
        // An existing file without write permission answers no even where its directory is
        // writable, as errno is then not ENOENT. A missing file counts as writable when an entry
        // can be created in its directory. file_ must already be set by Refresh.
        if (access(file_.c_str(), W_OK) == 0) {
            return true;
        }
        return errno == ENOENT && access(DirectoryOf(file_).c_str(), W_OK | X_OK) == 0;
    }

    // Reads the file again when it is another file or changed since it was read; lock_ held.
    // A missing file is an empty registry; one that cannot be read is an error, never empty.
    int32_t Refresh() {
        std::string file = fixedFile_.empty() ? RegistryFile() : fixedFile_;
        // Taken before the file is read. If the file changes in between, the older stamp is kept
        // with the newer content, and the next call sees a difference and reads again; the other
        // order could hide a change.
        FileStamp stamp = StampOf(file);
        bool systemChanged = false;
        if (fixedFile_.empty()) {
            std::string systemFile = SystemRegistryFile();
            FileStamp systemStamp = StampOf(systemFile);
            if (systemFile != systemFile_ || !(systemStamp == systemStamp_)) {
                systemFile_ = systemFile;
                systemStamp_ = systemStamp;
                LoadSystem();
                systemChanged = true;
            }
        }
        // loaded_ is false before the first load and after a failed one, so an unreadable file is
        // tried again at each call even if its stamp stays the same. A change to the system file
        // alone needs only a new merge.
        if (file == file_ && stamp == stamp_ && loaded_) {
            if (systemChanged) {
                MakeView();
            }
            return kErrorSuccess;
        }
        file_ = file;
        return Load(stamp);
    }

    // The machine-wide keys: only those below HKEY_LOCAL_MACHINE count. A system file that is
    // missing or cannot be read adds nothing; the user's own registry still works.
    void LoadSystem() {
        system_.clear();
        std::string content;
        if (systemFile_.empty() || !UntrustedReason(systemFile_).empty() ||
            !UntrustedReason(DirectoryOf(systemFile_)).empty() ||
            !ReadWholeFile(systemFile_, content)) {
            return;
        }
        const std::string machine = Upper(kRootNames[kHkeyLocalMachine - kHkeyClassesRoot]);
        for (auto& [upper, key] : Parse(content).keys) {
            // The backslash is part of the comparison, so a name that merely begins with
            // HKEY_LOCAL_MACHINE does not match.
            if (upper == machine || upper.compare(0, machine.size() + 1, machine + '\\') == 0) {
                system_.emplace(upper, std::move(key));
            }
        }
    }

    // What readers see: the user's keys and values, and below them the machine-wide ones that
    // the user's file does not have.
    void MakeView() {
        view_ = system_;
        for (const auto& [upper, key] : document_.keys) {
            auto [it, added] = view_.try_emplace(upper, key);
            if (added) {
                continue;
            }
            Key merged = key;
            for (const Value& value : it->second.values) {
                if (merged.Find(value.name) == nullptr) {
                    merged.values.push_back(value);
                }
            }
            it->second = std::move(merged);
        }
    }

    int32_t Load(const FileStamp& stamp) {
        std::string content;
        // The file names the programs that get started: one that another user owns or may
        // change, or may swap for another in its directory, is not read.
        if (!UntrustedReason(file_).empty() || !UntrustedReason(DirectoryOf(file_)).empty()) {
            loaded_ = false;
            return kErrorAccessDenied;
        }
        // Cleared so that a failure which sets no errno is not taken for a leftover ENOENT. That
        // would present an unreadable file as an empty registry, and the next write would replace
        // its content.
        errno = 0;
        if (!ReadWholeFile(file_, content)) {
            if (errno != ENOENT) {
                loaded_ = false;
                return ReadError(errno);
            }
            content.clear();
        }
        // Reached only with content in hand. After a failure the old document_ and view_ remain,
        // but loaded_ is false and Refresh returns the error before anyone reads them.
        document_ = Parse(content);
        stamp_ = stamp;
        loaded_ = true;
        MakeView();
        return kErrorSuccess;
    }

    // Re-reads the file under its lock, lets `edit` change a copy and writes the copy back;
    // the view changes only when the file did. lock_ held.
    template <typename Edit>
    int32_t Change(Edit edit) {
        FileLock fileLock(file_);
        if (!fileLock.Locked()) {
            return DeniedError(errno) ? kErrorAccessDenied : kErrorWriteFault;
        }
        // Loads without comparing stamps: another process may have written just before the lock
        // was obtained, and editing the cached keys would undo its change.
        if (int32_t error = Load(StampOf(file_)); error != kErrorSuccess) {
            return error;
        }
        KeyMap changed = document_.keys;
        int32_t result = edit(changed);
        if (result != kErrorSuccess) {
            return result;
        }
        std::string text = Serialise(document_, changed);
        errno = 0;
        // A new file is this user's alone: it names the programs that get started.
        if (!ReplaceFile(file_, text, 0600)) {
            return DeniedError(errno) ? kErrorAccessDenied : kErrorWriteFault;
        }
        // Makes document_ match the text now on disk, which the next Serialise builds on. The new
        // stamp spares the next Refresh from reading this process's own write again.
        document_ = Parse(text);
        stamp_ = StampOf(file_);
        MakeView();
        return kErrorSuccess;
    }

    const std::string fixedFile_;
    std::mutex lock_;
    std::string file_;
    FileStamp stamp_;
    bool loaded_ = false;
    Document document_;  // the file as last read or written
    std::string systemFile_;
    FileStamp systemStamp_;
    KeyMap system_;  // the machine-wide keys as last read
    KeyMap view_;    // what readers see: document_'s keys over system_
    std::map<RegHandle, OpenKey> open_;
    // The first number handed out lies far below the predefined roots at 0x80000000, which IsRoot
    // tells apart by value.
    RegHandle nextHandle_ = 0x1000;
};

// Built at the first call, which C++ makes thread-safe. Handles are numbers in this object's
// table, so they mean nothing to another Registry.
Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

}  // namespace

// Refresh asks for this at each operation, so a changed setting takes effect in a running process.
// Open handles hold paths and then refer to the same keys in the new file.
std::string RegistryFile() {
    return Setting("Registry", JoinPath(RootDirectory(), "registry.reg"));
}

// Works on the text of the path alone. /opt/k/bin/x gives the prefix /opt/k and so
// /opt/k/etc/kestrel; /usr/bin/x gives /etc/kestrel, as does /bin/x, whose prefix is empty. A
// relative or empty path gives the fallback.
std::string SystemConfigDirectoryOf(const std::string& modulePath) {
    const std::string fallback = "/etc/kestrel";
    auto parent = [](const std::string& path) {
        const std::size_t slash = path.rfind('/');
        return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
    };
    auto name = [](const std::string& path) { return path.substr(path.rfind('/') + 1); };
    if (modulePath.empty() || modulePath.front() != '/') {
        return fallback;
    }
    std::string directory = parent(modulePath);
    std::string prefix;
    if (name(directory) == "bin" || name(directory) == "lib" || name(directory) == "lib64") {
        // The directory's own name is tested before its parent's, so a module directly in lib
        // takes the directory above lib as prefix. One level deeper, any directory below lib is
        // accepted, whatever its name.
        prefix = parent(directory);
    } else if (name(parent(directory)) == "lib") {
        prefix = parent(parent(directory));  // lib/x86_64-linux-gnu
    } else {
        return fallback;
    }
    return prefix.empty() || prefix == "/usr" ? fallback : JoinPath(prefix, "etc/kestrel");
}

std::string SystemRegistryFile() {
    // Where this code lies does not change: found once.
    static const std::string installed = [] {
        // The module this code is part of: libwren32 in its caller's process, or the program.
        std::string module;
        Dl_info info{};
        // dladdr names the object that holds this function. For a main program that name may be
        // just what it was started with, so it is used only when it contains ".so", and
        // /proc/self/exe serves otherwise.
        if (dladdr(reinterpret_cast<void*>(&SystemConfigDirectoryOf), &info) != 0 &&
            info.dli_fname != nullptr && std::strstr(info.dli_fname, ".so") != nullptr) {
            char resolved[PATH_MAX];
            if (realpath(info.dli_fname, resolved) != nullptr) {
                module = resolved;
            }
        }
        if (module.empty()) {
            char own[PATH_MAX];
            // readlink writes no terminating zero, so the returned length bounds the text. If this
            // fails too, `module` stays empty and the fallback directory is used.
            const ssize_t length = readlink("/proc/self/exe", own, sizeof own - 1);
            if (length > 0) {
                module.assign(own, static_cast<std::size_t>(length));
            }
        }
        return JoinPath(SystemConfigDirectoryOf(module), "registry.reg");
    }();
    return Setting("SystemRegistry", installed);
}

int32_t RegOpenKey(RegHandle parent, std::string_view subkey, RegAccess access, RegHandle* key) {
    return TheRegistry().Open(parent, subkey, access, false, key);
}

// Always asks for write access, so it fails with kErrorAccessDenied on a registry that cannot be
// written even when the key already exists.
int32_t RegCreateKey(RegHandle parent, std::string_view subkey, RegHandle* key) {
    return TheRegistry().Open(parent, subkey, RegAccess::kWrite, true, key);
}

int32_t RegCloseKey(RegHandle key) {
    return TheRegistry().Close(key);
}

int32_t RegQueryInfoKey(RegHandle key, uint32_t* subkeys, uint32_t* maxSubkeyLength,
                        uint32_t* values, uint32_t* maxValueNameLength, uint32_t* maxValueLength) {
    return TheRegistry().Info(key, subkeys, maxSubkeyLength, values, maxValueNameLength,
                              maxValueLength);
}

int32_t RegEnumKey(RegHandle key, uint32_t index, char* name, uint32_t* size) {
    return TheRegistry().EnumKey(key, index, name, size);
}

int32_t RegEnumValue(RegHandle key, uint32_t index, char* name, uint32_t* nameSize, uint32_t* type,
                     void* data, uint32_t* dataSize) {
    return TheRegistry().EnumValue(key, index, name, nameSize, type, data, dataSize);
}

int32_t RegQueryValue(RegHandle key, const char* name, uint32_t* type, void* data, uint32_t* size) {
    return TheRegistry().Query(key, name, type, data, size);
}

int32_t RegSetValue(RegHandle key, const char* name, uint32_t type, const void* data,
                    uint32_t size) {
    return TheRegistry().Set(key, name, type, data, size);
}

int32_t RegDeleteValue(RegHandle key, const char* name) {
    return TheRegistry().DeleteValue(key, name);
}

int32_t RegDeleteKey(RegHandle parent, std::string_view subkey) {
    return TheRegistry().DeleteKey(parent, subkey);
}

int32_t RegSetValueInFile(const std::string& file, RegHandle root, std::string_view subkey,
                          const char* name, uint32_t type, const void* data, uint32_t size) {
    // An empty name must stop here: Registry takes an empty fixed file to mean the registry in
    // use, and the value would be stored there.
    if (file.empty()) {
        return kErrorInvalidParameter;
    }
    // A private instance with its own handles and cache, gone when the call returns. When the key
    // is missing, Open writes the file once to create it and Set writes it again with the value.
    Registry registry(file);
    RegHandle key = 0;
    int32_t result = registry.Open(root, subkey, RegAccess::kWrite, true, &key);
    if (result == kErrorSuccess) {
        result = registry.Set(key, name, type, data, size);
        registry.Close(key);
    }
    return result;
}

// Clears the caller's handle before refusing, so that no stale number is mistaken for a
// connection.
int32_t RegConnectRegistry(const char*, RegHandle, RegHandle* key) {
    if (key != nullptr) {
        *key = 0;
    }
    return kErrorNotSupported;
}
// This and the calls below refuse without looking at their arguments, so even an invalid handle
// gets kErrorNotSupported.
int32_t RegLoadKey(RegHandle, const char*, const char*) {
    return kErrorNotSupported;
}
int32_t RegUnLoadKey(RegHandle, const char*) {
    return kErrorNotSupported;
}
int32_t RegSaveKey(RegHandle, const char*) {
    return kErrorNotSupported;
}
int32_t RegRestoreKey(RegHandle, const char*) {
    return kErrorNotSupported;
}
int32_t RegGetKeySecurity(RegHandle) {
    return kErrorNotSupported;
}
int32_t RegSetKeySecurity(RegHandle) {
    return kErrorNotSupported;
}

}  // namespace kestrel::platform
