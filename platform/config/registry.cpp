#include "platform/config/registry.h"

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
#include "platform/config/settings.h"
#include "platform/config/text.h"
#include "platform/files/file_replace.h"

namespace kestrel::platform {

namespace {

constexpr const char* kRootNames[] = {
    "HKEY_CLASSES_ROOT",     "HKEY_CURRENT_USER",   "HKEY_LOCAL_MACHINE", "HKEY_USERS",
    "HKEY_PERFORMANCE_DATA", "HKEY_CURRENT_CONFIG", "HKEY_DYN_DATA",
};
constexpr const char* kRootShortNames[] = {"HKCR", "HKCU", "HKLM", "HKU", "HKPD", "HKCC", "HKDD"};

bool DeniedError(int error) {
    return error == EACCES || error == EPERM || error == EROFS;
}

// The answer for a registry file that exists but cannot be read.
int32_t ReadError(int error) {
    return DeniedError(error) || error == EISDIR ? kErrorAccessDenied : kErrorReadFault;
}

struct Value {
    std::string name;  // "" is the default value
    uint32_t type = kRegNone;
    std::string data;  // the bytes as a caller stored them
    bool operator==(const Value&) const = default;
};

struct Key {
    std::string path;           // as first written, root name included
    std::vector<Value> values;  // in the order they were made

    Value* Find(std::string_view name) {
        for (Value& value : values) {
            if (EqualsNoCase(value.name, name)) {
                return &value;
            }
        }
        return nullptr;
    }
};

// Keys by their upper-case path. A key also exists when only a descendant is listed.
using KeyMap = std::map<std::string, Key>;

// ---- file form ------------------------------------------------------------------------------

std::string Quote(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (u < 0x20 || u == 0x7f) {
                    static const char kHex[] = "0123456789abcdef";
                    out += "\\x";
                    out += kHex[u >> 4];
                    out += kHex[u & 15];
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

// Reads a quoted text at `pos`; `pos` moves past the closing quote.
std::optional<std::string> Unquote(std::string_view line, std::size_t& pos) {
    if (pos >= line.size() || line[pos] != '"') {
        return std::nullopt;
    }
    std::string out;
    for (++pos; pos < line.size(); ++pos) {
        char c = line[pos];
        if (c == '"') {
            ++pos;
            return out;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++pos >= line.size()) {
            return std::nullopt;
        }
        switch (line[pos]) {
            case '\\':
                out += '\\';
                break;
            case '"':
                out += '"';
                break;
            case 'r':
                out += '\r';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'x': {
                if (pos + 2 >= line.size()) {
                    return std::nullopt;
                }
                int high = HexDigit(line[pos + 1]);
                int low = HexDigit(line[pos + 2]);
                if (high < 0 || low < 0) {
                    return std::nullopt;
                }
                out += static_cast<char>(high * 16 + low);
                pos += 2;
                break;
            }
            default:
                return std::nullopt;
        }
    }
    return std::nullopt;
}

std::string HexBytes(std::string_view data) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < data.size(); ++i) {
        unsigned char u = static_cast<unsigned char>(data[i]);
        if (i > 0) {
            out += ',';
        }
        out += kHex[u >> 4];
        out += kHex[u & 15];
    }
    return out;
}

std::optional<std::string> ParseHexBytes(std::string_view text) {
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (pos + 1 >= text.size()) {
            return std::nullopt;
        }
        int high = HexDigit(text[pos]);
        int low = HexDigit(text[pos + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        out += static_cast<char>(high * 16 + low);
        pos += 2;
        if (pos < text.size()) {
            if (text[pos] != ',') {
                return std::nullopt;
            }
            ++pos;
        }
    }
    return out;
}

// A string value in the form we write: text, one terminating zero, no zero inside.
bool IsPlainString(const std::string& data) {
    return !data.empty() && data.back() == '\0' && data.find('\0') == data.size() - 1;
}

std::optional<std::vector<std::string>> SplitMulti(const std::string& data) {
    if (data == std::string(1, '\0')) {
        return std::vector<std::string>{};
    }
    if (data.size() < 2 || data[data.size() - 1] != '\0' || data[data.size() - 2] != '\0') {
        return std::nullopt;
    }
    std::vector<std::string> items;
    std::size_t start = 0;
    while (start < data.size() - 1) {
        std::size_t end = data.find('\0', start);
        if (end == start) {
            return std::nullopt;  // an empty entry would end the list early when read back
        }
        items.push_back(data.substr(start, end - start));
        start = end + 1;
    }
    return items;
}

std::string FormatValue(const Value& value) {
    std::string line = value.name.empty() ? "@" : Quote(value.name);
    line += '=';
    const std::string& data = value.data;
    if ((value.type == kRegSz || value.type == kRegExpandSz) && IsPlainString(data)) {
        return line + (value.type == kRegSz ? "sz:" : "expand:") +
               Quote(std::string_view(data).substr(0, data.size() - 1));
    }
    if (value.type == kRegDword && data.size() == 4) {
        uint32_t number = 0;
        std::memcpy(&number, data.data(), 4);
        char text[16];
        std::snprintf(text, sizeof text, "dword:%08x", number);
        return line + text;
    }
    if (value.type == kRegMultiSz) {
        if (auto items = SplitMulti(data)) {
            line += "multi:";
            for (std::size_t i = 0; i < items->size(); ++i) {
                line += (i > 0 ? "," : "") + Quote((*items)[i]);
            }
            return line;
        }
    }
    if (value.type == kRegBinary) {
        return line + "hex:" + HexBytes(data);
    }
    return line + "hex(" + std::to_string(value.type) + "):" + HexBytes(data);
}

std::optional<Value> ParseValue(std::string_view line) {
    Value value;
    std::size_t pos = 0;
    if (line.starts_with('@')) {
        pos = 1;
    } else {
        auto name = Unquote(line, pos);
        if (!name || name->empty()) {
            return std::nullopt;
        }
        value.name = *name;
    }
    if (pos >= line.size() || line[pos] != '=') {
        return std::nullopt;
    }
    std::string_view rest = line.substr(pos + 1);
    auto text = [&](std::string_view prefix, uint32_t type) -> bool {
        std::size_t at = prefix.size();
        auto body = Unquote(rest, at);
        if (!body || at != rest.size() || body->find('\0') != std::string::npos) {
            return false;
        }
        value.type = type;
        value.data = *body + '\0';
        return true;
    };
    if (rest.starts_with("sz:")) {
        return text("sz:", kRegSz) ? std::optional(value) : std::nullopt;
    }
    if (rest.starts_with("expand:")) {
        return text("expand:", kRegExpandSz) ? std::optional(value) : std::nullopt;
    }
    if (rest.starts_with("dword:")) {
        std::string_view digits = rest.substr(6);
        if (digits.empty() || digits.size() > 8) {
            return std::nullopt;
        }
        uint32_t number = 0;
        for (char c : digits) {
            int digit = HexDigit(c);
            if (digit < 0) {
                return std::nullopt;
            }
            number = number * 16 + static_cast<uint32_t>(digit);
        }
        value.type = kRegDword;
        value.data.assign(reinterpret_cast<const char*>(&number), 4);
        return value;
    }
    if (rest.starts_with("multi:")) {
        std::size_t at = 6;
        value.type = kRegMultiSz;
        while (at < rest.size()) {
            auto item = Unquote(rest, at);
            if (!item || item->empty() || item->find('\0') != std::string::npos) {
                return std::nullopt;
            }
            value.data += *item + '\0';
            if (at < rest.size()) {
                if (rest[at] != ',') {
                    return std::nullopt;
                }
                ++at;
            }
        }
        value.data += '\0';
        return value;
    }
    if (rest.starts_with("hex:")) {
        auto bytes = ParseHexBytes(rest.substr(4));
        if (!bytes) {
            return std::nullopt;
        }
        value.type = kRegBinary;
        value.data = *bytes;
        return value;
    }
    if (rest.starts_with("hex(")) {
        std::size_t close = rest.find("):");
        if (close == std::string_view::npos || close == 4) {
            return std::nullopt;
        }
        uint32_t type = 0;
        for (char c : rest.substr(4, close - 4)) {
            if (c < '0' || c > '9' || type > 100000000u) {
                return std::nullopt;
            }
            type = type * 10 + static_cast<uint32_t>(c - '0');
        }
        auto bytes = ParseHexBytes(rest.substr(close + 2));
        if (!bytes) {
            return std::nullopt;
        }
        value.type = type;
        value.data = *bytes;
        return value;
    }
    return std::nullopt;
}

// "HKLM\A\\B\" -> "HKEY_LOCAL_MACHINE\A\B"; nothing for an unknown root or a bad name.
std::optional<std::string> CanonicalPath(std::string_view text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\\', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        if (end > start) {
            parts.emplace_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    if (parts.empty()) {
        return std::nullopt;
    }
    std::string path;
    for (std::size_t i = 0; i < std::size(kRootNames); ++i) {
        if (EqualsNoCase(parts[0], kRootNames[i]) || EqualsNoCase(parts[0], kRootShortNames[i])) {
            path = kRootNames[i];
        }
    }
    if (path.empty()) {
        return std::nullopt;
    }
    for (std::size_t i = 1; i < parts.size(); ++i) {
        path += '\\' + parts[i];
    }
    return path;
}

// One line of the file as read. A rewrite writes every line again except those of what it
// changed: comments, lines it cannot read and sections it does not know stay where they were
// (the file is edited by hand too).
struct Line {
    enum class Kind { kOther, kHeader, kValue };
    std::string text;  // without the line end
    Kind kind = Kind::kOther;
    std::string key;    // upper-case path of the section it belongs to; "" outside known ones
    std::string value;  // upper-case value name of a value line
};

struct Document {
    std::vector<Line> lines;
    KeyMap keys;
};

Document Parse(std::string_view content) {
    Document document;
    KeyMap& keys = document.keys;
    Key* current = nullptr;
    std::string currentUpper;
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string_view::npos) {
            end = content.size();
        }
        Line line;
        line.text = std::string(content.substr(start, end - start));
        start = end + 1;
        if (!line.text.empty() && line.text.back() == '\r') {
            line.text.pop_back();
        }
        std::string_view text = line.text;
        std::size_t first = text.find_first_not_of(" \t");
        if (first == std::string_view::npos || text[first] == ';' || text[first] == '#') {
            line.key = currentUpper;
            document.lines.push_back(std::move(line));
            continue;
        }
        text.remove_prefix(first);
        if (text.front() == '[') {
            // A header that lost its closing bracket still names its key.
            std::size_t close = text.find_last_of(']');
            std::string_view inside = close == std::string_view::npos
                                          ? text.substr(1, text.find_last_not_of(" \t"))
                                          : text.substr(1, close - 1);
            auto path = CanonicalPath(inside);
            if (!path) {
                current = nullptr;  // a root we do not know: its lines are only kept
                currentUpper.clear();
                document.lines.push_back(std::move(line));
                continue;
            }
            currentUpper = Upper(*path);
            Key& key = keys[currentUpper];
            if (key.path.empty()) {
                key.path = *path;
            }
            current = &key;
            line.kind = Line::Kind::kHeader;
            line.key = currentUpper;
            document.lines.push_back(std::move(line));
            continue;
        }
        line.key = currentUpper;
        if (current != nullptr) {
            if (auto value = ParseValue(text)) {
                if (Value* existing = current->Find(value->name)) {
                    *existing = *value;
                } else {
                    current->values.push_back(*value);
                }
                line.kind = Line::Kind::kValue;
                line.value = Upper(value->name);
            }
        }
        document.lines.push_back(std::move(line));
    }
    return document;
}

// The file after a change from `old.keys` to `keys`: the lines of `old` with changed values
// rewritten where they stood, removed values and the sections of removed keys left out, new
// values after the last value of their key, new keys at the end.
std::string Serialise(const Document& old, const KeyMap& keys) {
    auto valueOf = [](const KeyMap& map, const std::string& key,
                      const std::string& name) -> const Value* {
        auto found = map.find(key);
        if (found == map.end()) {
            return nullptr;
        }
        for (const Value& value : found->second.values) {
            if (Upper(value.name) == name) {
                return &value;
            }
        }
        return nullptr;
    };
    // Where each value last stands (that one counts when a name is there twice), and the line
    // after which a key's new values go.
    std::map<std::pair<std::string, std::string>, std::size_t> lastOf;
    std::map<std::string, std::size_t> insertAfter;
    for (std::size_t i = 0; i < old.lines.size(); ++i) {
        const Line& line = old.lines[i];
        if (line.kind == Line::Kind::kValue) {
            lastOf[{line.key, line.value}] = i;
            insertAfter[line.key] = i;
        } else if (line.kind == Line::Kind::kHeader) {
            insertAfter[line.key] = i;
        }
    }
    std::ostringstream out;
    if (old.lines.empty()) {
        out << "; Kestrel registry. Written by the programs: edit with care.\n";
    }
    for (std::size_t i = 0; i < old.lines.size(); ++i) {
        const Line& line = old.lines[i];
        auto key = line.key.empty() ? keys.end() : keys.find(line.key);
        if (!line.key.empty() && key == keys.end()) {
            continue;  // the section of a deleted key goes with it
        }
        if (line.kind == Line::Kind::kValue) {
            const Value* now = valueOf(keys, line.key, line.value);
            const Value* before = valueOf(old.keys, line.key, line.value);
            if (now != nullptr && before != nullptr && *now == *before) {
                out << line.text << '\n';  // as it was written, short forms and all
            } else if (now != nullptr && lastOf[{line.key, line.value}] == i) {
                out << FormatValue(*now) << '\n';
            }
        } else {
            out << line.text << '\n';
        }
        if (key != keys.end() && insertAfter[line.key] == i) {
            for (const Value& value : key->second.values) {
                if (valueOf(old.keys, line.key, Upper(value.name)) == nullptr) {
                    out << FormatValue(value) << '\n';
                }
            }
        }
    }
    for (const auto& [upper, key] : keys) {
        if (old.keys.count(upper) > 0) {
            continue;
        }
        out << "\n[" << key.path << "]\n";
        for (const Value& value : key.values) {
            out << FormatValue(value) << '\n';
        }
    }
    return out.str();
}

// ---- the process's view --------------------------------------------------------------------

struct OpenKey {
    std::string path;   // as opened
    std::string upper;  // upper-case path of the key
    bool writable = false;
};

struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    int64_t mtime = 0;
    bool operator==(const FileStamp&) const = default;
};

FileStamp StampOf(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        return {};
    }
    return {st.st_dev, st.st_ino, st.st_size,
            static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

class Registry {
  public:
    // The registry file in use, or always `file`.
    Registry() = default;
    explicit Registry(std::string file) : fixedFile_(std::move(file)) {}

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
        if (!Exists(upper)) {
            if (!create) {
                return kErrorFileNotFound;
            }
            int32_t made = Change([&](KeyMap& keys) {
                if (!ExistsIn(keys, upper)) {
                    std::string spelled = Spelled(keys, *full);
                    keys[upper].path = spelled;
                }
                return kErrorSuccess;
            });
            if (made != kErrorSuccess) {
                return made;
            }
        }
        RegHandle handle = nextHandle_++;
        open_[handle] = OpenKey{*full, upper, writable};
        *result = handle;
        return kErrorSuccess;
    }

    int32_t Close(RegHandle handle) {
        std::lock_guard<std::mutex> guard(lock_);
        if (IsRoot(handle)) {
            return kErrorSuccess;
        }
        return open_.erase(handle) > 0 ? kErrorSuccess : kErrorInvalidHandle;
    }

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
        if (auto found = document_.keys.find(Upper(*path)); found != document_.keys.end()) {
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
        auto found = document_.keys.find(Upper(*path));
        if (found == document_.keys.end() || index >= found->second.values.size()) {
            return kErrorNoMoreItems;
        }
        const Value& value = found->second.values[index];
        int32_t result = CopyName(value.name, name, nameSize);
        if (result != kErrorSuccess) {
            return result;
        }
        return CopyData(value, type, data, dataSize);
    }

    int32_t Query(RegHandle handle, const char* name, uint32_t* type, void* data, uint32_t* size) {
        std::lock_guard<std::mutex> guard(lock_);
        if (int32_t error = Refresh(); error != kErrorSuccess) {
            return error;
        }
        auto path = PathOf(handle);
        if (!path) {
            return kErrorInvalidHandle;
        }
        auto found = document_.keys.find(Upper(*path));
        Value* value =
            found == document_.keys.end() ? nullptr : found->second.Find(name ? name : "");
        if (value == nullptr) {
            return kErrorFileNotFound;
        }
        return CopyData(*value, type, data, size);
    }

    int32_t Set(RegHandle handle, const char* name, uint32_t type, const void* data,
                uint32_t size) {
        std::string valueName = name ? name : "";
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
            if (keys.count(target.upper) == 0) {
                std::string spelled = Spelled(keys, target.path);
                keys[target.upper].path = spelled;
            }
            Key& key = keys[target.upper];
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
        if (!full || subkey.find_first_not_of('\\') == std::string_view::npos) {
            return kErrorInvalidParameter;
        }
        if (!MayWrite()) {
            return kErrorAccessDenied;
        }
        std::string upper = Upper(*full);
        return Change([&](KeyMap& keys) {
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
    struct Target {
        std::string upper;
        std::string path;
        int32_t error = kErrorSuccess;
        explicit operator bool() const { return error == kErrorSuccess; }
    };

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
        return Spelled(document_.keys, found->second.path);
    }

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
        std::string prefix = upper + '\\';
        auto it = keys.lower_bound(prefix);
        return it != keys.end() && it->first.compare(0, prefix.size(), prefix) == 0;
    }
    bool Exists(const std::string& upper) const { return ExistsIn(document_.keys, upper); }

    // `path` with each existing component in the case it already has.
    static std::string Spelled(const KeyMap& keys, const std::string& path) {
        std::string upper = Upper(path);
        std::size_t cut = upper.size();
        while (true) {
            std::string prefix = upper.substr(0, cut);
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
        std::set<std::string> seen;
        std::string prefix = upper + '\\';
        for (auto it = keys.lower_bound(prefix);
             it != keys.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
            std::size_t end = it->first.find('\\', prefix.size());
            std::string child = it->first.substr(prefix.size(), end - prefix.size());
            if (seen.insert(child).second) {
                names.push_back(it->second.path.substr(prefix.size(), child.size()));
            }
        }
        return names;
    }
    std::vector<std::string> Children(const std::string& upper) const {
        return ChildrenIn(document_.keys, upper);
    }

    static int32_t CopyName(const std::string& text, char* name, uint32_t* size) {
        if (name == nullptr || *size < text.size() + 1) {
            *size = static_cast<uint32_t>(text.size() + 1);
            return kErrorMoreData;
        }
        std::memcpy(name, text.c_str(), text.size() + 1);
        *size = static_cast<uint32_t>(text.size());
        return kErrorSuccess;
    }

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
        if (access(file_.c_str(), W_OK) == 0) {
            return true;
        }
        return errno == ENOENT && access(DirectoryOf(file_).c_str(), W_OK | X_OK) == 0;
    }

    // Reads the file again when it is another file or changed since it was read; lock_ held.
    // A missing file is an empty registry; one that cannot be read is an error, never empty.
    int32_t Refresh() {
        std::string file = fixedFile_.empty() ? RegistryFile() : fixedFile_;
        FileStamp stamp = StampOf(file);
        if (file == file_ && stamp == stamp_ && loaded_) {
            return kErrorSuccess;
        }
        file_ = file;
        return Load(stamp);
    }

    int32_t Load(const FileStamp& stamp) {
        std::string content;
        errno = 0;
        if (!ReadWholeFile(file_, content)) {
            if (errno != ENOENT) {
                loaded_ = false;
                return ReadError(errno);
            }
            content.clear();
        }
        document_ = Parse(content);
        stamp_ = stamp;
        loaded_ = true;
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
        if (!ReplaceFile(file_, text)) {
            return DeniedError(errno) ? kErrorAccessDenied : kErrorWriteFault;
        }
        document_ = Parse(text);
        stamp_ = StampOf(file_);
        return kErrorSuccess;
    }

    const std::string fixedFile_;
    std::mutex lock_;
    std::string file_;
    FileStamp stamp_;
    bool loaded_ = false;
    Document document_;  // the file as last read or written: the view readers see
    std::map<RegHandle, OpenKey> open_;
    RegHandle nextHandle_ = 0x1000;
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

}  // namespace

std::string RegistryFile() {
    return Setting("Registry", JoinPath(RootDirectory(), "registry.reg"));
}

int32_t RegOpenKey(RegHandle parent, std::string_view subkey, RegAccess access, RegHandle* key) {
    return TheRegistry().Open(parent, subkey, access, false, key);
}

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
    if (file.empty()) {
        return kErrorInvalidParameter;
    }
    Registry registry(file);
    RegHandle key = 0;
    int32_t result = registry.Open(root, subkey, RegAccess::kWrite, true, &key);
    if (result == kErrorSuccess) {
        result = registry.Set(key, name, type, data, size);
        registry.Close(key);
    }
    return result;
}

int32_t RegConnectRegistry(const char*, RegHandle, RegHandle* key) {
    if (key != nullptr) {
        *key = 0;
    }
    return kErrorNotSupported;
}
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
