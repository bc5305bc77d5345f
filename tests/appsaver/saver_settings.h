/*
 * Writes settings for the saver tests through the same registry class the saver's own code uses.
 * Each setter opens a registry of its own, has Key create and open the wanted key, and writes one
 * value. Failures are reported with EXPECT, so a test goes on after one. The root parameter lets a
 * test fill a second configuration tree.
 */
#pragma once

// Writes the saver's settings into the test's own registry.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "appsaver/registry.h"
#include "appsaver/settings.h"
#include "platform/config/registry.h"
#include "platform/desktop/desktop.h"

namespace kestrel::saver_tests {

// The modifier sits above the key code: control with 0x73, a small s, gives 0x04000073.
inline constexpr uint32_t kCtrlS = platform::MakeKeyChord(platform::kChordControl, 0x73);

// The key `relative` below the default configuration root (or `root` when given), opened for
// writing.
inline CRegistry& Key(CRegistry& registry, const std::string& relative,
                      const std::string& root = kDefaultConfigRoot) {
    EXPECT_TRUE(registry.Connect(platform::kHkeyLocalMachine));
    std::string path = root + relative;
    // The root ends in a backslash, so an empty relative key would leave one at the end of the
    // path.
    if (!path.empty() && path.back() == '\\') {
        path.pop_back();
    }
    EXPECT_TRUE(registry.CreateKey(path.c_str())) << path;
    // The caller's object is handed back so that a write can be chained onto the call.
    return registry;
}

inline void SetNumber(const std::string& key, const char* name, uint32_t value,
                      const std::string& root = kDefaultConfigRoot) {
    CRegistry registry;
    EXPECT_TRUE(Key(registry, key, root).WriteDword(name, value));
}

inline void SetTexts(const std::string& key, const char* name,
                     const std::vector<std::string>& texts,
                     const std::string& root = kDefaultConfigRoot) {
    CRegistry registry;
    EXPECT_TRUE(Key(registry, key, root).WriteMultiString(name, texts));
}

inline void SetText(const std::string& key, const char* name, const std::string& text,
                    uint32_t type = platform::kRegSz,
                    const std::string& root = kDefaultConfigRoot) {
    CRegistry registry;
    EXPECT_TRUE(Key(registry, key, root).WriteString(name, text, type));
}

// File, Save, and Known entries with the Ctrl+S chord.
inline void SetSavingBasics(const std::vector<std::string>& known,
                            const std::string& root = kDefaultConfigRoot) {
    SetTexts(kSavingKey, "File", {"&File"}, root);
    SetTexts(kSavingKey, "Save", {"Save", "&Save"}, root);
    for (const std::string& text : known) {
        SetNumber(kKnownKey, text.c_str(), kCtrlS, root);
    }
}

}  // namespace kestrel::saver_tests
