/*
 * Holds values by numeric code, together with events, users, services and two logs, and fills them
 * from a text with sections. NamedEntries is an ordered list whose names match without regard to
 * case; its entries lie in one array, so a pointer or reference to one lasts only until the list
 * next changes. AttributeStore::Load goes line by line, each header choosing where the lines below
 * it are stored. It stops at the first bad line, and what was read before stays stored.
 */
#include "sim/upssim/attribute_store.h"

#include <algorithm>
#include <charconv>

#include "foundation/text.h"
#include "sim/upssim/wire_message.h"

namespace kestrel::sim {

namespace {

// "no" stands for an empty list, the form JoinNames writes. Empty pieces are dropped, so "a,,b"
// gives a and b.
std::vector<std::string> SplitNames(std::string_view names) {
    std::vector<std::string> out;
    if (names.empty() || EqualsNoCase(names, "no")) {
        return out;
    }
    std::size_t start = 0;
    while (start <= names.size()) {
        std::size_t comma = names.find(',', start);
        std::string_view name = names.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        if (!name.empty()) {
            out.emplace_back(name);
        }
        if (comma == std::string_view::npos) {
            break;
        }
        start = comma + 1;
    }
    return out;
}

}  // namespace

NamedEntries::Entry* NamedEntries::Find(std::string_view name) {
    for (Entry& entry : entries_) {
        if (EqualsNoCase(entry.name, name)) {
            return &entry;
        }
    }
    return nullptr;
}

const NamedEntries::Entry* NamedEntries::Find(std::string_view name) const {
    return const_cast<NamedEntries*>(this)->Find(name);
}

// A new entry takes the spelling given here; an existing one keeps its own.
NamedEntries::Entry& NamedEntries::FindOrAdd(std::string_view name) {
    if (Entry* entry = Find(name)) {
        return *entry;
    }
    entries_.push_back(Entry{std::string(name), {}});
    return entries_.back();
}

NamedEntries::Entry& NamedEntries::Rename(std::string_view from, std::string_view to) {
    Entry* entry = Find(from);
    if (entry == nullptr) {
        return FindOrAdd(to);
    }
    // Another entry of the new name (one the same write deletes) gives way: the renamed entry
    // keeps its own values.
    auto other = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
        return &e != entry && EqualsNoCase(e.name, to);
    });
    if (other != entries_.end()) {
        // Erasing moves the later entries down, so the position is worked out again: an entry at 3
        // is at 2 once the one at 1 has gone. The search above skips the entry itself, so a change
        // of case alone erases nothing.
        auto index = entry - entries_.data();
        auto gone = other - entries_.begin();
        entries_.erase(other);
        entry = &entries_[static_cast<std::size_t>(index > gone ? index - 1 : index)];
    }
    entry->name = std::string(to);
    return *entry;
}

// Rebuilds the list in the order of the names given: entries not named are dropped and unknown
// names start empty. "b,a,B" leaves b and a.
void NamedEntries::KeepOnly(std::string_view names) {
    std::vector<Entry> kept;
    for (const std::string& name : SplitNames(names)) {
        bool duplicate = std::any_of(kept.begin(), kept.end(),
                                     [&](const Entry& e) { return EqualsNoCase(e.name, name); });
        if (duplicate) {
            continue;
        }
        if (Entry* entry = Find(name)) {
            // The entry moved from stays in the old list in an unspecified state; the duplicate
            // check above keeps the same name from being looked up again.
            kept.push_back(std::move(*entry));
            kept.back().name = name;
        } else {
            kept.push_back(Entry{name, {}});
        }
    }
    entries_ = std::move(kept);
}

std::string NamedEntries::JoinNames() const {
    std::string names;
    for (const Entry& entry : entries_) {
        if (!names.empty()) {
            names += ',';
        }
        names += entry.name;
    }
    return names.empty() ? "no" : names;
}

// A missing code and an empty value look the same to the caller.
std::string AttributeStore::Get(int32_t code) const {
    auto it = values_.find(code);
    return it == values_.end() ? std::string() : it->second;
}

const Fields* AttributeStore::FindEvent(int32_t number) const {
    auto it = events_.find(number);
    return it == events_.end() ? nullptr : &it->second;
}

// Adds to what is already stored: a repeated code takes the later value, and a repeated user or
// service header continues the same entry.
bool AttributeStore::Load(std::string_view text, std::string* error) {
    enum class Section { kNone, kAttributes, kEvent, kUser, kService, kEventLog, kDataLog };
    Section section = Section::kNone;
    Fields* fields = nullptr;
    int line_number = 0;
    auto fail = [&](const std::string& why) {
        if (error != nullptr) {
            *error = "line " + std::to_string(line_number) + ": " + why;
        }
        return false;
    };
    while (!text.empty()) {
        std::size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
        // Counted before blank and comment lines are skipped, so messages give the line's true
        // position in the text.
        ++line_number;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (Trim(line).empty() || Trim(line).front() == '#') {
            continue;
        }
        // A header needs its bracket in the first column, and this holds inside the logs too. A
        // lone "[" fails the next check, so the substr below always has both brackets to remove.
        if (line.front() == '[') {
            std::string_view head = Trim(line);
            if (head.back() != ']') {
                return fail("unclosed section header");
            }
            head = Trim(head.substr(1, head.size() - 2));
            std::size_t blank = head.find(' ');
            std::string_view word = head.substr(0, blank);
            std::string_view arg =
                blank == std::string_view::npos ? std::string_view() : Trim(head.substr(blank));
            if (head == "attributes") {
                section = Section::kAttributes;
            } else if (head == "event log") {
                section = Section::kEventLog;
            } else if (head == "data log") {
                section = Section::kDataLog;
            } else if (word == "event" && !arg.empty()) {
                int32_t number = 0;
                auto [ptr, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), number);
                if (ec != std::errc() || ptr != arg.data() + arg.size()) {
                    return fail("bad event number");
                }
                section = Section::kEvent;
                fields = &events_[number];
            } else if (word == "user" && !arg.empty()) {
                section = Section::kUser;
                fields = &users_.FindOrAdd(arg).fields;
            } else if (word == "service" && !arg.empty()) {
                section = Section::kService;
                fields = &services_.FindOrAdd(arg).fields;
            } else {
                return fail("unknown section");
            }
            continue;
        }
        // Before the search for an equals sign, since log lines are free text.
        if (section == Section::kEventLog || section == Section::kDataLog) {
            (section == Section::kEventLog ? eventLog_ : dataLog_).push_back(UnescapeText(line));
            continue;
        }
        std::size_t equals = line.find('=');
        if (equals == std::string_view::npos || section == Section::kNone) {
            return fail("expected code=value inside a section");
        }
        std::string_view key = Trim(line.substr(0, equals));
        int32_t code = 0;
        auto [ptr, ec] = std::from_chars(key.data(), key.data() + key.size(), code);
        // The second test refuses trailing characters, such as "12x".
        if (ec != std::errc() || ptr != key.data() + key.size()) {
            return fail("bad attribute code");
        }
        // Only the code is trimmed: "5 = on" stores " on", with its blank, under 5.
        std::string value = UnescapeText(line.substr(equals + 1));
        if (section == Section::kAttributes) {
            values_[code] = std::move(value);
        } else {
            (*fields)[code] = std::move(value);
        }
    }
    return true;
}

}  // namespace kestrel::sim
