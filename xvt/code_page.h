#pragma once

// Text inside the system is single-byte text in the platform code page (setting CodePage);
// FLTK works in UTF-8. Every text the layer hands to FLTK, or reads from it, goes through here.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrel::xvt_text {

enum class CodePage : int32_t { kWindows1252 = 1252, kLatin1 = 28591 };

// The setting's number as a code page: 28591 is Latin-1, any other number 1252 (the only
// single-byte pages the system ships texts in).
CodePage CodePageOf(int32_t number);
// The CodePage setting, read at each call (a test may change it).
CodePage ActiveCodePage();

char32_t ToUnicode(unsigned char byte, CodePage page);
// The byte that stands for the character in the code page; -1 when there is none.
int32_t FromUnicode(char32_t ch, CodePage page);

// The next character of UTF-8 text and the bytes it takes (at least 1 when the text is not
// empty). A byte that starts no valid sequence (stray, cut short, overlong, surrogate, above
// U+10FFFF) is a character of its own: U+FFFD, length 1.
char32_t DecodeUtf8(std::string_view utf8, size_t* length);

std::string ToUtf8(std::string_view text, CodePage page);
// Characters the code page cannot hold become "?".
std::string FromUtf8(std::string_view utf8, CodePage page);

// Positions: single-byte text counts characters, its UTF-8 form bytes. The byte offset of the
// first `characters` characters (the whole length when there are fewer).
size_t Utf8OffsetOf(std::string_view utf8, size_t characters);

// The same in the active code page: for FLTK, and from FLTK.
std::string ToFltk(std::string_view text);
std::string FromFltk(std::string_view utf8);

}  // namespace kestrel::xvt_text
