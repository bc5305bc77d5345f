#pragma once

#include <locale.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/base_object.h"

namespace kestrel {

// A counted, heap-held text. An empty String holds no buffer; its Text() is a shared empty
// text, never null. Comparisons ignore the case of letters.
class String : public BaseObject {
  public:
    String() = default;
    String(const char* text);  // NOLINT: implicit, texts and Strings mix freely
    explicit String(std::string_view text);
    String(std::size_t count, char fill);
    String(const String& other);
    String(String&& other) noexcept;
    ~String() override;

    String& operator=(const String& other);
    String& operator=(String&& other) noexcept;
    String& operator=(const char* text);

    String operator+(const String& other) const;
    String& operator+=(const String& other);

    // At most `count` characters from the 0-based `position`; a copy of the whole text when
    // `position` is not below the length or `count` is 0.
    String Substring(uint32_t position, uint32_t count) const;
    const char* Text() const { return text_ != nullptr ? text_ : ""; }
    uint32_t Length() const { return length_; }
    bool IsEmpty() const { return length_ == 0; }

    // Case-insensitive comparison: negative, 0 or positive.
    int32_t Compare(const String& other) const;
    // Compare of the first n characters of both (the whole texts when n is 0).
    int32_t CompareFirst(const String& other, uint32_t n) const;

    // printf-style; the result (cut at 499 characters) replaces the text. Returns the number
    // of characters stored.
    int32_t Format(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Reads the whole text as an integer in `base` (0 takes the 0x and 0 prefixes); leading
    // white space and a sign are allowed. 1 and the value (clamped to the 32-bit range) when
    // the whole text was read, else 0 and `value` unchanged.
    [[nodiscard]] int32_t ToLong(int32_t& value, int base) const;

    static constexpr std::size_t kFormatBufferSize = 500;

  private:
    void Assign(const char* text, std::size_t length);
    void Free();

    uint32_t length_ = 0;
    char* text_ = nullptr;
};

// A key and its value, both owned and either of them possibly absent.
class NamePair : public BaseObject {
  public:
    NamePair(const char* name, const char* value);

    int32_t ClassId() const override { return class_id::kNamePair; }
    // Same class id, and name and value equal character for character, with case (an absent
    // text counts as empty).
    bool IsEqual(const BaseObject* other) const override;

    // Null when absent.
    const char* Name() const { return name_ ? name_->c_str() : nullptr; }
    const char* Value() const { return value_ ? value_->c_str() : nullptr; }
    void SetValue(const char* value);

  private:
    std::optional<std::string> name_;
    std::optional<std::string> value_;
};

// Switches the calling thread's locale for the life of the object (other threads are not
// touched). An unknown locale name leaves the thread's locale as it was.
class ScopedLocale {
  public:
    explicit ScopedLocale(const char* name);
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;
    ~ScopedLocale();

  private:
    locale_t previous_ = nullptr;
    locale_t installed_ = nullptr;
};

// Cuts white space off the end of `text` in place; a newline stops the walk and stays.
void StripTrailingSpace(char* text);

inline constexpr std::size_t kMaxPath = 260;

// `out` (kMaxPath characters with the terminating zero) becomes `directory` followed by the
// file name and extension of `source`; the source's own drive and directories are dropped.
void BuildPathInDirectory(char* out, const char* directory, const char* source);

}  // namespace kestrel
