/*
 * Implements a counted text on a heap buffer, a pair of optional texts, a per-thread locale switch
 * and two helpers on C strings. In String, text_ and length_ change together: an empty text is a
 * null pointer with length 0, any other a new[] buffer of length_ + 1 bytes closed by a zero.
 * Assign and Free keep that rule for most changes; the fill constructor, the moves and += keep it
 * themselves.
 */
#include "foundation/string.h"

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace kestrel {

String::String(const char* text) {
    if (text != nullptr) {
        Assign(text, std::strlen(text));
    }
}

String::String(std::string_view text) {
    Assign(text.data(), text.size());
}

String::String(std::size_t count, char fill) {
    if (count > 0) {
        text_ = new char[count + 1];
        std::memset(text_, fill, count);
        text_[count] = '\0';
        length_ = static_cast<uint32_t>(count);
    }
}

String::String(const String& other) : BaseObject(other) {
    Assign(other.text_, other.length_);
}

String::String(String&& other) noexcept
    : BaseObject(other),
      length_(std::exchange(other.length_, 0)),
      text_(std::exchange(other.text_, nullptr)) {}

String::~String() {
    Free();
}

void String::Free() {
    delete[] text_;
    text_ = nullptr;
    length_ = 0;
}

void String::Assign(const char* text, std::size_t length) {
    if (text == nullptr || length == 0) {
        Free();
        return;
    }
    // Copied before the old buffer goes, since text may point into it, as in s = s.Text(); a new
    // that throws also leaves the old text whole.
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    Free();
    text_ = copy;
    length_ = static_cast<uint32_t>(length);
}

String& String::operator=(const String& other) {
    if (this != &other && (text_ != nullptr || other.text_ != nullptr)) {
        Assign(other.text_, other.length_);
    }
    return *this;
}

String& String::operator=(String&& other) noexcept {
    if (this != &other) {
        // Without the self test, Free would wipe the very text about to be taken.
        Free();
        length_ = std::exchange(other.length_, 0);
        text_ = std::exchange(other.text_, nullptr);
    }
    return *this;
}

String& String::operator=(const char* text) {
    if (text == nullptr) {
        Free();
    } else {
        Assign(text, std::strlen(text));
    }
    return *this;
}

String String::operator+(const String& other) const {
    String result(*this);
    result += other;
    return result;
}

String& String::operator+=(const String& other) {
    if (other.length_ == 0) {
        return *this;
    }
    if (length_ == 0) {
        return *this = other;
    }
    std::size_t total = std::size_t{length_} + other.length_;
    // Joined in a fresh buffer so that s += s works: for "ab", both copies read the old two bytes
    // before they are deleted, giving "abab".
    char* joined = new char[total + 1];
    std::memcpy(joined, text_, length_);
    std::memcpy(joined + length_, other.text_, other.length_);
    joined[total] = '\0';
    delete[] text_;
    text_ = joined;
    length_ = static_cast<uint32_t>(total);
    return *this;
}

String String::Substring(uint32_t position, uint32_t count) const {
    if (position >= length_ || count == 0) {
        return *this;
    }
    // Comparing count with what is left avoids a 32-bit wrap in position + count: length 5,
    // position 3 and count 4294967295 give 2 characters.
    uint32_t available = length_ - position;
    return String(std::string_view(text_ + position, count < available ? count : available));
}

int32_t String::Compare(const String& other) const {
    int result = strcasecmp(Text(), other.Text());
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

int32_t String::CompareFirst(const String& other, uint32_t n) const {
    return Substring(0, n).Compare(other.Substring(0, n));
}

int32_t String::Format(const char* format, ...) {
    // Formatting into scratch first lets an argument be this String's own Text(), which Assign
    // replaces only afterwards.
    char scratch[kFormatBufferSize];
    va_list args;
    va_start(args, format);
    int written = std::vsnprintf(scratch, sizeof scratch, format, args);
    va_end(args);
    if (written < 0) {
        Free();
        return 0;
    }
    std::size_t stored = std::strlen(scratch);  // a longer result was cut at 499 characters
    Assign(scratch, stored);
    return static_cast<int32_t>(stored);
}

int32_t String::ToLong(int32_t& value, int base) const {
    if (length_ == 0) {
        return 0;
    }
    char* end = nullptr;
    errno = 0;
    // Read wider than the result so the clamp can see the excess: 3000000000 becomes 2147483647.
    long long read = std::strtoll(text_, &end, base);
    // With no number to read, end stays at the start; leftover characters, even a trailing space,
    // keep it off the closing zero. So "12x" is refused.
    if (end == text_ || *end != '\0') {
        return 0;
    }
    // Out-of-range texts saturate, as the 32-bit platform's conversion does.
    if (read > INT32_MAX) {
        read = INT32_MAX;
    } else if (read < INT32_MIN) {
        read = INT32_MIN;
    }
    value = static_cast<int32_t>(read);
    return 1;
}

// ---- NamePair

NamePair::NamePair(const char* name, const char* value) {
    if (name != nullptr) {
        name_ = name;
    }
    if (value != nullptr) {
        value_ = value;
    }
}

bool NamePair::IsEqual(const BaseObject* other) const {
    if (other == nullptr || other->ClassId() != ClassId()) {
        return false;
    }
    auto* pair = static_cast<const NamePair*>(other);
    auto text = [](const std::optional<std::string>& s) -> std::string_view {
        return s ? std::string_view(*s) : std::string_view();
    };
    return text(name_) == text(pair->name_) && text(value_) == text(pair->value_);
}

void NamePair::SetValue(const char* value) {
    if (value != nullptr) {
        value_ = value;
    } else {
        value_.reset();
    }
}

// ---- ScopedLocale

ScopedLocale::ScopedLocale(const char* name) {
    // When this fails, both members stay null and the destructor does nothing.
    installed_ = newlocale(LC_ALL_MASK, name != nullptr ? name : "C", nullptr);
    if (installed_ != nullptr) {
        previous_ = uselocale(installed_);
    }
}

ScopedLocale::~ScopedLocale() {
    if (installed_ != nullptr) {
        // The old locale goes back first, since one still in use must not be freed. uselocale acts
        // on the calling thread, so the object must end on the thread that made it.
        uselocale(previous_);
        freelocale(installed_);
    }
}

// ---- text utilities

void StripTrailingSpace(char* text) {
    if (text == nullptr) {
        return;
    }
    std::size_t length = std::strlen(text);
    while (length > 0) {
        unsigned char last = static_cast<unsigned char>(text[length - 1]);
        // isspace also accepts a newline, hence the separate test: "ab \n " loses only its last
        // space.
        if (last == '\n' || !std::isspace(last)) {
            break;
        }
        text[--length] = '\0';
    }
}

void BuildPathInDirectory(char* out, const char* directory, const char* source) {
    const char* name = source != nullptr ? source : "";
    for (const char* p = name; *p != '\0'; ++p) {
        if (*p == '\\' || *p == '/' || *p == ':') {
            name = p + 1;
        }
    }
    // Nothing is put between the two parts, so directory must bring its own closing separator; a
    // result over 259 characters is cut.
    std::snprintf(out, kMaxPath, "%s%s", directory != nullptr ? directory : "", name);
}

}  // namespace kestrel
