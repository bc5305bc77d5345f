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
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool ReadsAsOn(std::string_view text) {
    if (SameText(text, "YES")) {
        return true;
    }
    std::string copy(text);
    return std::atoi(copy.c_str()) == 1;
}

bool CharactersAllowed(std::string_view text, const char* allowed, const char* forbidden) {
    std::string_view ok = allowed ? std::string_view(allowed) : std::string_view();
    std::string_view bad = forbidden ? std::string_view(forbidden) : std::string_view();
    for (char c : text) {
        if (bad.find(c) != std::string_view::npos) {
            return false;
        }
        if (allowed && ok.find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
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

bool InDecimalRange(std::string_view text, double minimum, double maximum) {
    if (minimum >= 0 && text.find('-') != std::string_view::npos) {
        return false;
    }
    if (maximum < 0 && (text.empty() || text.front() != '-')) {
        return false;
    }
    std::string copy(text);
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
