/*
 * Text and number rules that keep no state and call no toolkit. The number tests build on each
 * other: HasDecimalForm looks only at where signs and points stand, and IsDecimalNumber adds the
 * digit and character checks. InDecimalRange reads the number without checking its form, so a
 * caller that needs a well-formed number also has to run IsDecimalNumber.
 */
#include "ui/bound_text.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>

namespace kestrel {

std::vector<std::string> SplitChoices(std::string_view list) {
    std::vector<std::string> out;
    if (list.empty()) {
        return out;
    }
    size_t start = 0;
    while (true) {
        size_t comma = list.find(',', start);
        // Empty pieces are kept, including the one after a final comma, so that positions stay
        // true: "a,,b," gives "a", "", "b" and "".
        out.emplace_back(list.substr(
            start, comma == std::string_view::npos ? list.size() - start : comma - start));
        if (comma == std::string_view::npos) {
            return out;
        }
        start = comma + 1;
    }
}

std::string JoinChoices(const std::vector<std::string>& entries) {
    std::string out;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        out += entries[i];
    }
    return out;
}

bool SameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // tolower is undefined for negative values other than EOF, which a signed char
               // above 127 would become without the cast.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool ReadsAsOn(std::string_view text) {
    if (SameText(text, "YES")) {
        return true;
    }
    std::string copy(text);
    // atoi reads the leading integer only: "01" and "1x" are on, "10" and "on" are off.
    return std::atoi(copy.c_str()) == 1;
}

bool CharactersAllowed(std::string_view text, const char* allowed, const char* forbidden) {
    std::string_view ok = allowed ? std::string_view(allowed) : std::string_view();
    std::string_view bad = forbidden ? std::string_view(forbidden) : std::string_view();
    for (char c : text) {
        if (bad.find(c) != std::string_view::npos) {
            return false;
        }
        // A null list allows any character, but an empty one allows none.
        if (allowed && ok.find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

namespace {

// The number of one to `maxDigits` digits, -1 for anything else.
int32_t DatePart(std::string_view part, size_t minDigits, size_t maxDigits) {
    // The length limit also keeps the sum below from overflowing, as the callers ask for four
    // digits at most.
    if (part.size() < minDigits || part.size() > maxDigits) {
        return -1;
    }
    int32_t value = 0;
    for (char c : part) {
        if (c < '0' || c > '9') {
            return -1;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

bool IsRealDate(std::string_view text) {
    if (text.empty()) {
        return true;
    }
    size_t first = text.find('/');
    // A missing first slash is carried on as npos, so one test covers both slashes. A third slash
    // ends up in the year text and fails there as a non-digit.
    size_t second = first == std::string_view::npos ? first : text.find('/', first + 1);
    if (second == std::string_view::npos) {
        return false;
    }
    int32_t month = DatePart(text.substr(0, first), 1, 2);
    int32_t day = DatePart(text.substr(first + 1, second - first - 1), 1, 2);
    std::string_view yearText = text.substr(second + 1);
    // Any length other than two is held to exactly four digits, so "1/2/123" gives -1 and is
    // refused.
    int32_t year = yearText.size() == 2 ? DatePart(yearText, 2, 2) : DatePart(yearText, 4, 4);
    if (month < 1 || month > 12 || day < 1 || year < 0) {
        return false;
    }
    if (yearText.size() == 2) {
        year += 2000;
    }
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    static constexpr int32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // For 2/29/24 the year is 2024, a leap year, so 28 + 1 = 29 days and the date passes; 2/29/23
    // has 28 and fails.
    int32_t days = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
    return day <= days;
}

bool HasDecimalForm(std::string_view text) {
    size_t points = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if ((c == '+' || c == '-') && i != 0) {
            return false;
        }
        points += c == '.' ? 1 : 0;
    }
    return points < 2;
}

bool IsDecimalNumber(std::string_view text) {
    return HasDecimalForm(text) &&
           std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
           std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-';
           });
}

bool InDecimalRange(std::string_view text, double minimum, double maximum) {
    // The sign itself is refused, so "-0" fails for a minimum of 0 although its number would pass.
    if (minimum >= 0 && text.find('-') != std::string_view::npos) {
        return false;
    }
    if (maximum < 0 && (text.empty() || text.front() != '-')) {
        return false;
    }
    std::string copy(text);
    // strtod needs a terminated string, which a string_view does not promise. A text with no
    // number at its start reads as 0.
    double number = std::strtod(copy.c_str(), nullptr);
    return minimum <= number && number <= maximum;
}

int32_t FittedListHeight(int32_t entries, int32_t lineHeight, int32_t listTop,
                         int32_t screenHeight) {
    int32_t line = std::max(lineHeight, 1);
    int32_t room = std::max((screenHeight - listTop) / line, 1);
    return std::clamp(entries, 1, room) * line;
}

}  // namespace kestrel
