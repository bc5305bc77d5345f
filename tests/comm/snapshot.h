#pragma once

// Snapshots of a function over its whole input range: written once from a trusted version of
// the code and checked in, then compared on every run, so that a rewrite provably answers the
// same. One line per key: the key, a tab and the results in input order, run-length encoded
// ("text*count", separated by blanks; bytes outside the printable range and "%*" written %XX).
// KESTREL_WRITE_SNAPSHOTS=1 in the environment writes the file instead of comparing.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::testing {

inline std::string SnapshotEscape(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (c <= ' ' || c >= 0x7f || c == '%' || c == '*') {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out.empty() ? "%" : out;  // a lone "%" is the empty text
}

inline std::string RunLength(const std::vector<std::string>& results) {
    std::string line;
    for (std::size_t i = 0; i < results.size();) {
        std::size_t end = i;
        while (end < results.size() && results[end] == results[i]) {
            ++end;
        }
        if (!line.empty()) {
            line += ' ';
        }
        line += SnapshotEscape(results[i]) + "*" + std::to_string(end - i);
        i = end;
    }
    return line;
}

// The escaped results, one per input.
inline std::vector<std::string> ExpandRunLength(const std::string& line) {
    std::vector<std::string> results;
    std::istringstream in(line);
    std::string run;
    while (in >> run) {
        std::size_t star = run.rfind('*');
        if (star == std::string::npos) {
            return {};
        }
        results.insert(results.end(), std::stoul(run.substr(star + 1)), run.substr(0, star));
    }
    return results;
}

// Compares `lines` (key -> results) with the snapshot file; `input` describes the input at an
// index for the failure message.
inline void CheckSnapshot(const std::string& path, const std::map<std::string, std::string>& lines,
                          const std::function<std::string(std::size_t)>& input) {
    if (std::getenv("KESTREL_WRITE_SNAPSHOTS") != nullptr) {
        std::ofstream out(path, std::ios::trunc);
        for (const auto& [key, line] : lines) {
            out << key << '\t' << line << '\n';
        }
        ASSERT_TRUE(out.good()) << path;
        GTEST_SKIP() << "snapshot written: " << path;
    }
    std::ifstream in(path);
    ASSERT_TRUE(in.good()) << "no snapshot " << path;
    std::map<std::string, std::string> expected;
    std::string text;
    while (std::getline(in, text)) {
        std::size_t tab = text.find('\t');
        ASSERT_NE(tab, std::string::npos) << text;
        expected[text.substr(0, tab)] = text.substr(tab + 1);
    }
    ASSERT_EQ(lines.size(), expected.size()) << "the inputs differ from the snapshot's";
    int differences = 0;
    for (const auto& [key, line] : lines) {
        auto found = expected.find(key);
        ASSERT_NE(found, expected.end()) << "key " << key << " not in the snapshot";
        if (found->second == line) {
            continue;
        }
        std::vector<std::string> want = ExpandRunLength(found->second);
        std::vector<std::string> got = ExpandRunLength(line);
        std::size_t i = 0;
        while (i < want.size() && i < got.size() && want[i] == got[i]) {
            ++i;
        }
        ADD_FAILURE() << "key " << key << ", " << input(i) << ": snapshot "
                      << (i < want.size() ? want[i] : "(none)") << ", now "
                      << (i < got.size() ? got[i] : "(none)");
        if (++differences == 20) {
            return;
        }
    }
}

}  // namespace kestrel::testing
