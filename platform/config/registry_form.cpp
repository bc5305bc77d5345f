/*
 * Turns the registry's text form into a list of lines plus a map of keys, and turns a changed map
 * back into text. Parse keeps the raw text of each line and tags the headers and values it
 * understands; Serialise walks those tagged lines next to the new map and repeats, rewrites or
 * drops them one by one. FormatValue and ParseValue are the two directions for a single value
 * line, so a change to the form in one has to be matched in the other. Keys and value names are
 * matched in upper case, while their written spelling is kept for output.
 */
#include "platform/config/registry_form.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <set>
#include <sstream>
#include <utility>

namespace kestrel::platform::registry_form {

namespace {

// Escapes what would end the quoted text or the line: Parse splits at LF before it looks at
// quotes, so a raw LF in a value would tear it in two. Other control bytes become two hex digits:
// 0x1f is written \x1f, 1 from the high four bits and f from the low four. Bytes from 0x80 up pass
// through as they are.
std::string Quote(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        // A plain char may be negative from 0x80 up; it would then pass the test for control bytes
        // and index outside kHex.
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
        // A backslash as the last character leaves neither an escape nor a closing quote.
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
                // With pos on the x, the digits are at pos + 1 and pos + 2, and both must lie
                // inside the line. Afterwards pos moves by 2 and the loop's own step goes past the
                // second digit.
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
                // One unknown escape refuses the whole text; Parse then keeps the line as written
                // but takes no value from it.
                return std::nullopt;
        }
    }
    return std::nullopt;
}

// Bytes 01 and ff give "01,ff". Empty data gives empty text, which ParseHexBytes reads back as
// empty data.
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

// Each byte needs exactly two digits, with one comma and no blanks between pairs. A comma after
// the last pair is accepted because the loop ends there: "01,ff," gives the same two bytes as
// "01,ff".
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
    // The first zero has to be the last byte. "ab\0" passes; empty data, "ab" and "a\0b\0" do not,
    // and FormatValue writes those in hex so that their exact bytes survive.
    return !data.empty() && data.back() == '\0' && data.find('\0') == data.size() - 1;
}

// Splits texts that each end in a zero, with one more zero closing the list. "a\0bc\0\0" has 6
// bytes: the zeros at 1 and 4 yield "a" and "bc", then start is 5, the closing zero, and the loop
// stops. Nothing is returned for bytes that ParseMulti could not rebuild exactly.
std::optional<std::vector<std::string>> SplitMulti(const std::string& data) {
    // A lone zero is the empty list, the same bytes ParseMulti makes from "multi:" with nothing
    // after it.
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

// Picks a readable form when ParseValue would give back the same bytes from it, and falls through
// to hex otherwise. A kRegDword of 3 bytes, for example, ends up at the last line with its type
// number in the brackets.
std::string FormatValue(const Value& value) {
    std::string line = value.name.empty() ? "@" : Quote(value.name);
    line += '=';
    const std::string& data = value.data;
    if ((value.type == kRegSz || value.type == kRegExpandSz) && IsPlainString(data)) {
        // The terminating zero is not written; ParseText adds it again.
        return line + (value.type == kRegSz ? "sz:" : "expand:") +
               Quote(std::string_view(data).substr(0, data.size() - 1));
    }
    if (value.type == kRegDword && data.size() == 4) {
        uint32_t number = 0;
        // The bytes are taken in the machine's own order, as ParseDword stores them: on a
        // little-endian machine 2a 00 00 00 is written dword:0000002a.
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

namespace {

// The value parts after "name=": each answers the value's type and bytes, or nothing.

Value Typed(uint32_t type, std::string data) {
    Value value;
    value.type = type;
    value.data = std::move(data);
    return value;
}

// A string part (`sz:"..."`, `expand:"..."`): the whole rest is one quoted text.
std::optional<Value> ParseText(std::string_view rest, std::size_t at, uint32_t type) {
    // Unquote leaves `at` just past the closing quote, so anything after it, even a blank, refuses
    // the value. A zero can be spelled \x00 and is refused too, as the result would no longer be a
    // plain string.
    auto body = Unquote(rest, at);
    if (!body || at != rest.size() || body->find('\0') != std::string::npos) {
        return std::nullopt;
    }
    return Typed(type, *body + '\0');
}

// `dword:` and one to eight hex digits.
std::optional<Value> ParseDword(std::string_view digits) {
    // Eight hex digits fill 32 bits, so the sum below cannot overflow. Fewer are fine for hand
    // edits: "1f" gives 1 * 16 + 15 = 31.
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
    Value value = Typed(kRegDword, {});
    value.data.assign(reinterpret_cast<const char*>(&number), 4);
    return value;
}

// `multi:` and quoted, non-empty texts separated by commas.
std::optional<Value> ParseMulti(std::string_view rest, std::size_t at) {
    Value value = Typed(kRegMultiSz, {});
    // Each round starts at an item. "a","b" becomes a\0b\0 and the closing zero makes it a\0b\0\0.
    // An empty item is refused because its lone zero would read as the end of the list.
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

// `hex(N):` and bytes: a value of any other type N, in decimal.
std::optional<Value> ParseTypedHex(std::string_view rest) {
    std::size_t close = rest.find("):");
    // "hex(" takes the first four characters, so a bracket closing at 4 means that there is no
    // type number.
    if (close == std::string_view::npos || close == 4) {
        return std::nullopt;
    }
    uint32_t type = 0;
    for (char c : rest.substr(4, close - 4)) {
        // The limit is tested before the multiplication: from at most 100000000 the next step
        // reaches at most 1000000009, which still fits in 32 bits.
        if (c < '0' || c > '9' || type > 100000000u) {
            return std::nullopt;
        }
        type = type * 10 + static_cast<uint32_t>(c - '0');
    }
    auto bytes = ParseHexBytes(rest.substr(close + 2));
    if (!bytes) {
        return std::nullopt;
    }
    return Typed(type, *bytes);
}

}  // namespace

// Expects a line without leading blanks, which Parse has removed. The prefix after the equals sign
// selects the parser for the rest; an unknown prefix leaves `value` empty.
std::optional<Value> ParseValue(std::string_view line) {
    std::string name;
    std::size_t pos = 0;
    if (line.starts_with('@')) {
        pos = 1;
    } else {
        auto quoted = Unquote(line, pos);
        // The default value is spelled @ and nothing else, so a quoted empty name is refused.
        if (!quoted || quoted->empty()) {
            return std::nullopt;
        }
        name = *quoted;
    }
    if (pos >= line.size() || line[pos] != '=') {
        return std::nullopt;
    }
    std::string_view rest = line.substr(pos + 1);
    std::optional<Value> value;
    if (rest.starts_with("sz:")) {
        value = ParseText(rest, 3, kRegSz);
    } else if (rest.starts_with("expand:")) {
        value = ParseText(rest, 7, kRegExpandSz);
    } else if (rest.starts_with("dword:")) {
        value = ParseDword(rest.substr(6));
    } else if (rest.starts_with("multi:")) {
        value = ParseMulti(rest, 6);
    } else if (rest.starts_with("hex:")) {
        if (auto bytes = ParseHexBytes(rest.substr(4))) {
            value = Typed(kRegBinary, *bytes);
        }
    } else if (rest.starts_with("hex(")) {
        value = ParseTypedHex(rest);
    }
    if (value) {
        value->name = std::move(name);
    }
    return value;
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
        // Skipping empty pieces makes leading, trailing and doubled backslashes harmless.
        if (end > start) {
            parts.emplace_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    if (parts.empty()) {
        return std::nullopt;
    }
    std::string path;
    // The long and short names of a root share an index, so both tables must keep the same order.
    // The path takes the long name either way, which puts HKLM and HKEY_LOCAL_MACHINE sections
    // under one key.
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

}  // namespace

Document Parse(std::string_view content) {
    Document document;
    KeyMap& keys = document.keys;
    // Points into `keys`. Adding to a std::map does not move its elements, so the pointer holds
    // while the map grows. It changes together with currentUpper: both are set by a known header
    // and cleared by an unknown one.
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
        // Every CR before the LF belongs to the line end: a CRLF file converted once more ends
        // its lines CR CR LF, and a CR kept here would end up in a name or spoil a value.
        while (!line.text.empty() && line.text.back() == '\r') {
            line.text.pop_back();
        }
        // A view into line.text, so `line` may be moved into the document only after the last use
        // of `text`.
        std::string_view text = line.text;
        std::size_t first = text.find_first_not_of(" \t");
        if (first == std::string_view::npos || text[first] == ';' || text[first] == '#') {
            // Comments and blank lines remember their section, so that Serialise can drop them
            // together with a deleted key.
            line.key = currentUpper;
            document.lines.push_back(std::move(line));
            continue;
        }
        text.remove_prefix(first);
        if (text.front() == '[') {
            // A header that lost its closing bracket still names its key.
            std::size_t close = text.find_last_of(']');
            // Without a bracket, the index of the last non-blank character is also the length
            // after the "[": in "[HKLM\A" that index is 6, and six characters from 1 on give
            // "HKLM\A".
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
            // A key may have several sections. They fill the same Key, and the first spelling of
            // the path stays.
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
                // A name met again, in any case, replaces the earlier value but keeps its place in
                // the order. Serialise counts on the last line winning.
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

// `old` must be as Parse made it, since its lines are looked up in its own keys. The first pass
// finds where values last stand and where new ones go, the second writes the old lines, and keys
// that `old` did not have follow at the end.
std::string Serialise(const Document& old, const KeyMap& keys) {
    // `name` has to be in upper case already, as Line::value is. Null means that either the key or
    // the value is absent.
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
            // The header counts as well, so a key without values gets its new ones right below it.
            // With several sections, the last one takes them.
            insertAfter[line.key] = i;
        }
    }
    std::ostringstream out;
    if (old.lines.empty()) {
        out << "; Kestrel registry. Written by the programs: edit with care.\n";
    }
    for (std::size_t i = 0; i < old.lines.size(); ++i) {
        const Line& line = old.lines[i];
        // end() stands both for a line outside known sections and for a deleted key; line.key
        // tells them apart, and lines of the first sort are kept.
        auto key = line.key.empty() ? keys.end() : keys.find(line.key);
        if (!line.key.empty() && key == keys.end()) {
            continue;  // the section of a deleted key goes with it
        }
        if (line.kind == Line::Kind::kValue) {
            const Value* now = valueOf(keys, line.key, line.value);
            const Value* before = valueOf(old.keys, line.key, line.value);
            // An unchanged value keeps its own spelling: dword:1f is not turned into
            // dword:0000001f.
            if (now != nullptr && before != nullptr && *now == *before) {
                out << line.text << '\n';  // as it was written, short forms and all
            } else if (now != nullptr && lastOf[{line.key, line.value}] == i) {
                out << FormatValue(*now) << '\n';
            }
        } else {
            out << line.text << '\n';
        }
        // This runs after any kind of line, even a value line that was just dropped: the insertion
        // point may be a header or a removed value.
        if (key != keys.end() && insertAfter[line.key] == i) {
            for (const Value& value : key->second.values) {
                if (valueOf(old.keys, line.key, Upper(value.name)) == nullptr) {
                    out << FormatValue(value) << '\n';
                }
            }
        }
    }
    for (const auto& [upper, key] : keys) {
        // Keys that `old` had were dealt with at their own lines above.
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

}  // namespace kestrel::platform::registry_form
