// KESTREL.INI of any text: no crash, no leak, no read past the text, and
// - every header and key line the parser gives comes back the same from its written form;
// - ReadSection and ReadKey agree with ReadAll (first section and first key of a name win);
// - each rewrite changes what the file reads as exactly as it says, and nothing else.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/config_manager.h"
#include "foundation/ini_file.h"
#include "foundation/ini_syntax.h"
#include "foundation/object_list.h"
#include "foundation/status.h"
#include "foundation/string.h"
#include "foundation/text.h"

namespace ini = kestrel::ini;
using kestrel::ConfigEntry;
using kestrel::ConfigSection;
using kestrel::EqualsNoCase;
using kestrel::IniFile;
using kestrel::NamePair;
using kestrel::ObjectListNode;
using kestrel::OwnedObjectList;

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// What a file reads as, in file order: every section with every key line.
struct Section {
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;
};
using Sections = std::vector<Section>;

// The same, as the readers answer: the first section of a name, the first key of a name in it.
using View = std::map<std::string, std::map<std::string, std::string>>;

std::string Folded(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return folded;
}

View ViewOf(const Sections& sections) {
    View view;
    for (const Section& section : sections) {
        auto [it, added] = view.try_emplace(Folded(section.name));
        if (added) {
            for (const auto& [key, value] : section.entries) {
                it->second.try_emplace(Folded(key), value);
            }
        }
    }
    return view;
}

// IniFile reads a path; a memory file under /proc/self/fd gives it one without touching a disk.
class MemoryFile {
  public:
    MemoryFile() : fd_(memfd_create("kestrel-ini", MFD_CLOEXEC)) {
        Check(fd_ >= 0);
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }

    const std::string& Path() const { return path_; }

    void Store(std::string_view text) {
        Check(ftruncate(fd_, 0) == 0);
        Check(pwrite(fd_, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()));
    }

  private:
    int fd_;
    std::string path_;
};

MemoryFile& File() {
    static MemoryFile file;
    return file;
}

Sections ReadAll(std::string_view text) {
    File().Store(text);
    IniFile ini(File().Path());
    std::unique_ptr<OwnedObjectList> all = ini.ReadAll();
    Sections sections;
    for (ConfigSection* read : Elements<ConfigSection>(*all)) {
        Section& section = sections.emplace_back();
        section.name = read->Name();
        for (ConfigEntry* entry : Elements<ConfigEntry>(read->Entries())) {
            section.entries.emplace_back(entry->Key(), entry->Value());
        }
    }
    return sections;
}

bool HasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != text.npos;
}

// The line syntax: what a header or key line gives is what its written form gives again.
void CheckLines(std::string_view text) {
    for (const std::string& line : ini::SplitLines(text)) {
        ini::ParsedLine parsed = ini::ParseLine(line);
        if (parsed.kind == ini::LineKind::kHeader) {
            Check(parsed.name.find_first_of("],;=") == std::string::npos);
            ini::ParsedLine again = ini::ParseLine(ini::HeaderLine(parsed.name));
            Check(again.kind == ini::LineKind::kHeader && again.name == parsed.name);
        } else if (parsed.kind == ini::LineKind::kKey) {
            Check(!parsed.name.empty() && parsed.name.find_first_of(" \t=") == std::string::npos);
            if (!HasLineBreak(parsed.value)) {
                ini::ParsedLine again = ini::ParseLine(ini::KeyLine(parsed.name, parsed.value));
                Check(again.kind == ini::LineKind::kKey && again.name == parsed.name &&
                      again.value == parsed.value);
            }
        }
    }
}

// A name that no section (or no key of `names`) has.
template <typename Names>
std::string AbsentName(const Names& names) {
    std::string name = "absent";
    while (names.count(Folded(name)) != 0) {
        name.push_back('x');
    }
    return name;
}

// The position of the first section named `name` in `sections`, or its size.
std::size_t FirstSection(const Sections& sections, std::string_view name) {
    std::size_t i = 0;
    while (i < sections.size() && !EqualsNoCase(sections[i].name, name)) {
        ++i;
    }
    return i;
}

// ReadSection and ReadKey answer from the first section and the first key of each name.
void CheckReads(std::string_view text, const Sections& sections) {
    File().Store(text);
    IniFile ini(File().Path());
    View view = ViewOf(sections);
    std::vector<std::string> fileKeys;  // the first few keys of the file
    for (const Section& section : sections) {
        for (const auto& entry : section.entries) {
            if (fileKeys.size() < 8) {
                fileKeys.push_back(entry.first);
            }
        }
    }
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const Section& section = sections[i];
        if (FirstSection(sections, section.name) != i) {
            continue;  // only the first section of a name is read
        }
        OwnedObjectList pairs;
        Check(ini.ReadSection(section.name, pairs) == kestrel::Status::kOk);
        Check(pairs.Count() == static_cast<int32_t>(section.entries.size()));
        std::size_t e = 0;
        for (const NamePair* pair : Elements<const NamePair>(pairs)) {
            Check(section.entries[e].first == pair->Name() &&
                  section.entries[e].second == pair->Value());
            ++e;
        }
        const std::map<std::string, std::string>& keys = view[Folded(section.name)];
        for (const auto& [key, value] : section.entries) {
            std::string read;
            Check(ini.ReadKey(section.name, key, read) == kestrel::Status::kOk);
            Check(read == keys.at(Folded(key)));
        }
        std::string read;
        Check(ini.ReadKey(section.name, AbsentName(keys), read) == kestrel::Status::kNoIniKey);
        // Nor does a key of another section count here.
        for (const std::string& key : fileKeys) {
            if (keys.count(Folded(key)) == 0) {
                Check(ini.ReadKey(section.name, key, read) == kestrel::Status::kNoIniKey);
            }
        }
    }
    OwnedObjectList pairs;
    std::string read;
    std::string absent = AbsentName(view);
    Check(ini.ReadSection(absent, pairs) == kestrel::Status::kNoIniSection && pairs.Count() == 0);
    Check(ini.ReadKey(absent, "key", read) == kestrel::Status::kNoIniSection);
}

// A rewrite that must succeed, and read as `expected` does.
void CheckRewrite(const ini::Rewrite& rewrite, const Sections& expected) {
    Check(rewrite.status == kestrel::Status::kOk);
    Check(ViewOf(ReadAll(rewrite.text)) == ViewOf(expected));
}

void CheckRewrites(const std::vector<std::string>& lines, const Sections& sections,
                   std::string_view value) {
    View view = ViewOf(sections);
    std::vector<std::string> names;  // the first few section names of the file, and one it lacks
    for (std::size_t i = 0; i < sections.size() && names.size() < 4; ++i) {
        if (!HasLineBreak(sections[i].name) && FirstSection(sections, sections[i].name) == i) {
            names.push_back(sections[i].name);
        }
    }
    names.push_back(AbsentName(view));

    for (const std::string& name : names) {
        std::size_t at = FirstSection(sections, name);
        bool present = at < sections.size();
        std::vector<std::string> keys;  // its first key, and one it lacks
        if (present && !sections[at].entries.empty() &&
            !HasLineBreak(sections[at].entries[0].first)) {
            keys.push_back(sections[at].entries[0].first);
        }
        keys.push_back(present ? AbsentName(view[Folded(name)]) : "key");

        for (const std::string& key : keys) {
            // WriteKey and AddKey: the key reads as the value, the section added when missing.
            Sections expected = sections;
            if (!present) {
                expected.push_back({name, {}});
            }
            expected[at].entries.insert(expected[at].entries.begin(), {key, std::string(value)});
            CheckRewrite(ini::WriteKey(lines, name, key, value), expected);
            CheckRewrite(ini::AddKey(lines, name, key, value), expected);

            // DeleteKey: the key's first line goes (a later one of the name then counts).
            ini::Rewrite deleted = ini::DeleteKey(lines, name, key);
            if (!present) {
                Check(deleted.status == kestrel::Status::kNoIniSection);
                continue;
            }
            expected = sections;
            auto& entries = expected[at].entries;
            std::size_t k = 0;
            while (k < entries.size() && !EqualsNoCase(entries[k].first, key)) {
                ++k;
            }
            if (k == entries.size()) {
                Check(deleted.status == kestrel::Status::kNoIniKey);
                continue;
            }
            entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(k));
            CheckRewrite(deleted, expected);
        }

        // DeleteSection: the first section of the name goes (a later one then counts).
        ini::Rewrite deleted = ini::DeleteSection(lines, name);
        // RenameSection: to a name the file has, or to a new one.
        std::string newName = names.size() > 1 ? names[names.size() - 2] : "renamed";
        ini::Rewrite renamed = ini::RenameSection(lines, name, newName);
        if (!present) {
            Check(deleted.status == kestrel::Status::kNoIniSection);
            Check(renamed.status == kestrel::Status::kNoIniSection);
            continue;
        }
        Sections expected = sections;
        expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(at));
        CheckRewrite(deleted, expected);
        expected = sections;
        expected[at].name = newName;
        CheckRewrite(renamed, expected);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // Names and values reach the readers' lists as C strings: a NUL byte is no text file.
    if (text.find('\0') != text.npos) {
        return 0;
    }
    CheckLines(text);
    Sections sections = ReadAll(text);
    CheckReads(text, sections);
    // The value written is the file's first one that IniFile would accept.
    std::string value = "fuzz value";
    for (const Section& section : sections) {
        if (!section.entries.empty() && !HasLineBreak(section.entries[0].second)) {
            value = section.entries[0].second;
            break;
        }
    }
    CheckRewrites(ini::SplitLines(text), sections, value);
    return 0;
}
