/*
 * Reads typed settings from HKEY_LOCAL_MACHINE and checks a timeout against its limits. The three
 * Read...Setting helpers go through AccessSetting, which builds the full path from the
 * configuration root and opens a registry object for that one read. The root is looked up again on
 * each relative read, so a changed AlternateKey takes effect without a restart.
 */
#include "appsaver/settings.h"

#include "appsaver/messages.h"
#include "appsaver/registry.h"

namespace kestrel {

// Any failing step leaves the default root in place. The alternate root is used as found, without
// looking for another AlternateKey below it.
std::string GetConfigRootKey() {
    std::string root = kDefaultConfigRoot;
    CRegistry registry;
    std::string alternate;
    if (registry.Connect(platform::kHkeyLocalMachine) &&
        registry.Open(root.substr(0, root.size() - 1).c_str(), kKeyRead) &&
        registry.ReadString("AlternateKey", &alternate) && !alternate.empty()) {
        // The separator is added when missing, since callers append directly: "SOFTWARE\Other"
        // becomes "SOFTWARE\Other\".
        root = alternate;
        if (root.back() != '\\') {
            root += '\\';
        }
    }
    return root;
}

// An empty relative path gives the root itself without its final "\".
std::string BuildConfigKeyPath(const std::string& relative) {
    std::string path = GetConfigRootKey() + relative;
    if (!path.empty() && path.back() == '\\') {
        path.pop_back();
    }
    return path;
}

int32_t AccessSetting(bool relative, const std::string& keyPath, const std::string& valueName,
                      uint32_t type, uint32_t access, std::string* text,
                      std::vector<std::string>* list, uint32_t* number) {
    // All bits of kKeyRead are needed, so kKeyQueryValue alone is refused. Beyond this test access
    // has no effect: the key is opened for reading only.
    if ((access & kKeyRead) != kKeyRead) {
        return kErrorCantRead;
    }
    const std::string path = relative ? BuildConfigKeyPath(keyPath) : keyPath;
    CRegistry registry;
    if (!registry.Connect(platform::kHkeyLocalMachine) || !registry.Open(path.c_str(), kKeyRead)) {
        return registry.GetLastErrorCode();
    }
    bool read = false;
    switch (type) {
        case platform::kRegSz:
        case platform::kRegExpandSz:
            // Both text types share a reader that accepts either stored type. A null output
            // pointer counts as a failed read, and so does an empty text.
            read = text && registry.ReadString(valueName.c_str(), text);
            break;
        case platform::kRegMultiSz:
            read = list && registry.ReadMultiString(valueName.c_str(), list);
            break;
        case platform::kRegDword:
            read = number && registry.ReadDword(valueName.c_str(), number);
            break;
        default:
            break;
    }
    return read ? 0 : kErrorCantRead;
}

int32_t ReadStringSetting(const std::string& keyPath, const std::string& valueName,
                          std::string* text) {
    return AccessSetting(true, keyPath, valueName, platform::kRegExpandSz, kKeyRead, text, nullptr,
                         nullptr);
}

int32_t ReadMultiStringSetting(const std::string& keyPath, const std::string& valueName,
                               std::vector<std::string>* list) {
    return AccessSetting(true, keyPath, valueName, platform::kRegMultiSz, kKeyRead, nullptr, list,
                         nullptr);
}

int32_t ReadDwordSetting(const std::string& keyPath, const std::string& valueName,
                         uint32_t* number) {
    return AccessSetting(true, keyPath, valueName, platform::kRegDword, kKeyRead, nullptr, nullptr,
                         number);
}

int32_t ValidateAppTimeout(const std::string& keyPath, const std::string& valueName,
                           uint32_t value) {
    // Both limits are allowed: 30000 passes and 29999 does not. A stored -1 arrives as 4294967295
    // and fails the upper test.
    if (value >= static_cast<uint32_t>(kAppTimeoutLowest) &&
        value <= static_cast<uint32_t>(kAppTimeoutHighest)) {
        return 0;
    }
    std::string text;
    // The inserts fill %1 to %5 in this order. Without the message text no box appears, but the
    // answer is still 1.
    if (LoadMessageText(kMsgSettingOutOfRange,
                        {valueName, keyPath, std::to_string(value),
                         std::to_string(kAppTimeoutLowest), std::to_string(kAppTimeoutHighest)},
                        &text) == 0) {
        ShowMessageBox(text, platform::PromptIcon::kNone);
    }
    return 1;
}

}  // namespace kestrel
