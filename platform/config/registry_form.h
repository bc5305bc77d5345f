#pragma once

// The registry file's own form: its keys and values as read, and the file made again from
// them, keeping what a hand edit put there. Used by the registry alone.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/config/registry.h"
#include "platform/config/text.h"

namespace kestrel::platform::registry_form {

inline constexpr const char* kRootNames[] = {
    "HKEY_CLASSES_ROOT",     "HKEY_CURRENT_USER",   "HKEY_LOCAL_MACHINE", "HKEY_USERS",
    "HKEY_PERFORMANCE_DATA", "HKEY_CURRENT_CONFIG", "HKEY_DYN_DATA",
};
inline constexpr const char* kRootShortNames[] = {"HKCR", "HKCU", "HKLM", "HKU",
                                                  "HKPD", "HKCC", "HKDD"};

struct Value {
    std::string name;  // "" is the default value
    uint32_t type = kRegNone;
    std::string data;  // the bytes as a caller stored them
    bool operator==(const Value&) const = default;
};

struct Key {
    std::string path;           // as first written, root name included
    std::vector<Value> values;  // in the order they were made
    bool operator==(const Key&) const = default;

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

// The document a file's content holds.
Document Parse(std::string_view content);

// The file after a change from `old.keys` to `keys`: the lines of `old` with changed values
// rewritten where they stood, removed values and the sections of removed keys left out, new
// values after the last value of their key, new keys at the end.
std::string Serialise(const Document& old, const KeyMap& keys);

}  // namespace kestrel::platform::registry_form
