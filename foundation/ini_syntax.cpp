/*
 * Builds the new text of a changed file from its old lines, all in memory. ParseLine classifies a
 * line, and a Cursor uses it to walk forward, copying what it passes into the output. An edit
 * finds its section, writes back whichever consumed headers it wants kept, makes its change at the
 * point reached, and lets Done copy the remainder. The cursor does not go back, so writes must be
 * made in file order.
 */
#include "foundation/ini_syntax.h"

#include "foundation/status.h"
#include "foundation/text.h"

namespace kestrel::ini {

namespace {

// A cursor over the file's lines that copies what it passes over into the new text.
class Cursor {
  public:
    // Keeps a reference, not a copy: the vector must outlive the cursor and stay unchanged while
    // it is used.
    explicit Cursor(const std::vector<std::string>& lines) : lines_(lines) {}

    // Passes over lines up to the header of `section`, copying them. True with the header
    // consumed (not copied); false at the end of the file.
    bool FindSection(std::string_view section) {
        while (index_ < lines_.size()) {
            const std::string& line = lines_[index_++];
            ParsedLine parsed = ParseLine(line);
            if (parsed.kind == LineKind::kHeader && EqualsNoCase(parsed.name, section)) {
                return true;
            }
            // By the time the search fails, the whole file has been copied, so whatever the caller
            // writes next lands at its end.
            Copy(line);
        }
        return false;
    }

    // Reads the rest of the current section looking for `key`. Comments are dropped, other
    // lines copied when `copying`. True with the key line consumed; false at the next header
    // (consumed, its name in `nextHeader`) or at the end (nextHeader empty, atHeader false).
    bool FindKey(std::string_view key, bool copying, std::string& nextHeader, bool& atHeader) {
        atHeader = false;
        nextHeader.clear();
        while (index_ < lines_.size()) {
            const std::string& line = lines_[index_++];
            ParsedLine parsed = ParseLine(line);
            switch (parsed.kind) {
                case LineKind::kComment:
                    break;
                case LineKind::kHeader:
                    nextHeader = parsed.name;
                    atHeader = true;
                    return false;
                case LineKind::kKey:
                    // An empty key matches no line, which lets DeleteSection use this search to
                    // run through a whole section.
                    if (!key.empty() && EqualsNoCase(parsed.name, key)) {
                        return true;
                    }
                    // A key line that is not the wanted one is kept or dropped like a blank line.
                    [[fallthrough]];
                case LineKind::kNone:
                    if (copying) {
                        Copy(line);
                    }
                    break;
            }
        }
        return false;
    }

    void CopyRest() {
        while (index_ < lines_.size()) {
            Copy(lines_[index_++]);
        }
    }

    void Write(std::string_view line) {
        // Each line gets its newline here, so the new text ends in one even if the old file did
        // not.
        out_.append(line);
        out_.push_back('\n');
    }

    std::string Take() { return std::move(out_); }

  private:
    void Copy(const std::string& line) { Write(line); }

    const std::vector<std::string>& lines_;
    std::size_t index_ = 0;
    std::string out_;
};

// Ends a successful edit. The rest must be copied before Take moves the text out, and comments in
// it are kept.
Rewrite Done(Cursor& cursor) {
    cursor.CopyRest();
    return {Status::kOk, cursor.Take()};
}

}  // namespace

ParsedLine ParseLine(std::string_view line) {
    ParsedLine parsed;
    std::string_view rest = TrimLeft(line);
    if (rest.empty()) {
        return parsed;
    }
    if (rest.front() == ';') {
        parsed.kind = LineKind::kComment;
        return parsed;
    }
    // Tests the untrimmed line, so an indented "[" starts a key, not a header. The line cannot be
    // empty here because its trimmed form is not.
    if (line.front() == '[') {
        std::string_view name = TrimLeft(line.substr(1));
        // "[ UPS ] old" gives the name "UPS". What follows the end mark is not kept, so it is lost
        // when the header is written again.
        std::size_t end = name.find_first_of("],;\n=");
        parsed.kind = LineKind::kHeader;
        parsed.name = std::string(TrimRight(name.substr(0, end)));
        return parsed;
    }
    std::size_t keyEnd = rest.find_first_of(" \t=");
    if (keyEnd == 0) {
        return parsed;  // "= value": no key
    }
    parsed.kind = LineKind::kKey;
    parsed.name = std::string(rest.substr(0, keyEnd));
    if (keyEnd == std::string_view::npos) {
        return parsed;
    }
    // The first "=" divides the line: "a = b = c" gives key "a" and value "b = c". With "a b" the
    // value stays empty.
    std::string_view after = TrimLeft(rest.substr(keyEnd));
    if (!after.empty() && after.front() == '=') {
        parsed.value = std::string(TrimLeft(after.substr(1)));
    }
    return parsed;
}

std::string HeaderLine(std::string_view name) {
    return "[ " + std::string(name) + " ]";
}

std::string KeyLine(std::string_view key, std::string_view value) {
    // The leading blank keeps a key that begins with "[" from being read back as a header.
    return " " + std::string(key) + " = " + std::string(value);
}

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Every CR, not only one: a rewrite writes lines without them, and a line it copies
        // must read the same afterwards.
        while (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.emplace_back(line);
        // Without this exit the last unterminated line would repeat forever, since npos + 1 wraps
        // to 0 and nothing would be removed. "a\n\nb" gives "a", "" and "b"; a final newline adds
        // no empty line.
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return lines;
}

Rewrite WriteKey(const std::vector<std::string>& lines, std::string_view section,
                 std::string_view key, std::string_view value) {
    Cursor cursor(lines);
    if (!cursor.FindSection(section)) {
        cursor.Write(HeaderLine(section));
        cursor.Write(KeyLine(key, value));
        return Done(cursor);
    }
    cursor.Write(HeaderLine(section));
    std::string nextHeader;
    bool atHeader = false;
    // The result can be ignored: whether the old key line was just consumed or the section ended,
    // the new line belongs at this point.
    cursor.FindKey(key, true, nextHeader, atHeader);
    cursor.Write(KeyLine(key, value));
    // The search has consumed the following section's header, which must be put back or its keys
    // would join this section.
    if (atHeader) {
        cursor.Write(HeaderLine(nextHeader));
    }
    return Done(cursor);
}

Rewrite AddKey(const std::vector<std::string>& lines, std::string_view section,
               std::string_view key, std::string_view value) {
    Cursor cursor(lines);
    if (!cursor.FindSection(section)) {
        cursor.Write(HeaderLine(section));
        cursor.Write(KeyLine(key, value));
        return Done(cursor);
    }
    cursor.Write(HeaderLine(section));
    // Placed ahead of the section's other lines, the new key becomes the first occurrence and
    // hides an older line with the same key.
    cursor.Write(KeyLine(key, value));
    return Done(cursor);
}

Rewrite DeleteSection(const std::vector<std::string>& lines, std::string_view section) {
    Cursor cursor(lines);
    if (!cursor.FindSection(section)) {
        return {Status::kNoIniSection, {}};
    }
    std::string nextHeader;
    bool atHeader = false;
    cursor.FindKey({}, false, nextHeader, atHeader);
    if (atHeader) {
        cursor.Write(HeaderLine(nextHeader));
    }
    return Done(cursor);
}

Rewrite DeleteKey(const std::vector<std::string>& lines, std::string_view section,
                  std::string_view key) {
    Cursor cursor(lines);
    if (!cursor.FindSection(section)) {
        return {Status::kNoIniSection, {}};
    }
    cursor.Write(HeaderLine(section));
    std::string nextHeader;
    bool atHeader = false;
    // The partly built text is discarded on failure. On success one line goes; a later duplicate
    // stays and becomes the first occurrence.
    if (!cursor.FindKey(key, true, nextHeader, atHeader)) {
        return {Status::kNoIniKey, {}};
    }
    return Done(cursor);
}

Rewrite RenameSection(const std::vector<std::string>& lines, std::string_view section,
                      std::string_view newName) {
    Cursor cursor(lines);
    if (!cursor.FindSection(section)) {
        return {Status::kNoIniSection, {}};
    }
    // The body, comments included, is copied as it stands, and a later section with the old name
    // keeps it.
    cursor.Write(HeaderLine(newName));
    return Done(cursor);
}

}  // namespace kestrel::ini
