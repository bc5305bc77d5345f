/*
 * Wraps a handle-based registry store in an object that holds one root and at most one open key.
 * Connect picks the root, Open or CreateKey takes a key below it, and the value and enumeration
 * calls then work on that key, while DeleteKey, LoadKey and UnLoadKey take paths from the root.
 * Store errors pass through Guard, which turns them into 1 or 0 and keeps the code in lastError_.
 * Open also fills the counts and longest name lengths through QueryInfo, and enumeration sizes its
 * buffers from them. Close forgets the root together with the key, so Connect must come first
 * again.
 */
#include "appsaver/registry.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "platform/config/settings.h"

namespace kestrel {

using namespace platform;

namespace {

// "Unknown" is more than a display text: Connect compares against it to turn down a handle that is
// not one of the seven roots listed here.
std::string RootName(RegHandle root) {
    switch (root) {
        case kHkeyClassesRoot:
            return "HKEY_CLASSES_ROOT";
        case kHkeyCurrentUser:
            return "HKEY_CURRENT_USER";
        case kHkeyLocalMachine:
            return "HKEY_LOCAL_MACHINE";
        case kHkeyUsers:
            return "HKEY_USERS";
        case kHkeyPerformanceData:
            return "HKEY_PERFORMANCE_DATA";
        case kHkeyCurrentConfig:
            return "HKEY_CURRENT_CONFIG";
        case kHkeyDynData:
            return "HKEY_DYN_DATA";
        default:
            return "Unknown";
    }
}

// Decides where an unbraced $NAME ends: in "$HOME/x" the "/" stops the name. Only ASCII counts,
// whatever the locale.
bool IsNameCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

// Copies the text from left to right and replaces references on the way. Only the input is
// scanned, so a "%" or "$" inside a substituted value is not expanded again.
std::string ExpandEnvironmentText(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '%') {
            const size_t end = text.find('%', i + 1);
            // The name needs at least one character, so "%%" is copied unchanged. After an unset
            // name the closing "%" may open the next reference: in "%A%B%" with only B set, the
            // result is "%A" followed by B's value.
            if (end != std::string::npos && end > i + 1) {
                const std::string name = text.substr(i + 1, end - i - 1);
                if (const char* value = std::getenv(name.c_str())) {
                    out += value;
                    i = end + 1;
                    continue;
                }
            }
        } else if (text[i] == '$') {
            // For "${HOME}/x" begin becomes 2 and end 6, and scanning goes on at 7, past the
            // brace. For "$HOME/x" begin is 1 and end 5, and scanning goes on at 5, so the "/" is
            // kept.
            size_t begin = i + 1, end = begin;
            const bool braced = begin < text.size() && text[begin] == '{';
            if (braced) {
                end = text.find('}', begin + 1);
                begin += 1;
            } else {
                while (end < text.size() && IsNameCharacter(text[end])) {
                    ++end;
                }
            }
            // A missing "}" leaves end at npos, which is larger than begin, so it needs a test of
            // its own. A lone "$" and "${}" fail the second test.
            if (end != std::string::npos && end > begin) {
                const std::string name = text.substr(begin, end - begin);
                if (const char* value = std::getenv(name.c_str())) {
                    out += value;
                    i = braced ? end + 1 : end;
                    continue;
                }
            }
        }
        // Reached for plain characters and for references that could not be resolved. Only one
        // character is copied, so the rest of such a reference is scanned as ordinary text.
        out += text[i++];
    }
    return out;
}

CRegistry::CRegistry() {
    Initialize();
}

// Inside a destructor the virtual call runs this class's own Close, even when a derived class
// overrides it.
CRegistry::~CRegistry() {
    if (key_ != 0) {
        (void)Close();  // the object goes: nobody to tell
    }
    Initialize();
}

// Only forgets the state and closes nothing, so an open key_ has to be closed before this runs or
// its handle is lost. Zero in key_ or root_ means there is none.
void CRegistry::Initialize() {
    ownsRoot_ = false;
    key_ = 0;
    root_ = 0;
    lastError_ = 0;
    className_.clear();
    machineName_.clear();
    keyPath_.clear();
    rootName_.clear();
    subkeyCount_ = valueCount_ = 0;
    longestSubkeyName_ = longestClassText_ = longestValueName_ = longestValueData_ = 0;
    securityDescriptorSize_ = 0;
    lastWriteTime_ = 0;
}

// Answers 0 so that a caller can record the error and leave in one statement.
int32_t CRegistry::Fail(int32_t error) {
    lastError_ = error;
    return 0;
}

// A success also sets lastError_, to 0, so an older error does not outlive the next store call.
// Exceptions from the call end here and become an ordinary failure.
template <typename Call>
int32_t CRegistry::Guard(Call call) {
    try {
        const int32_t error = call();
        lastError_ = error;
        return error == kErrorSuccess ? 1 : 0;
    } catch (...) {
        return Fail(kErrorExceptionCaught);
    }
}

// Closing without an open key succeeds, and still drops the root and the cached counts.
int32_t CRegistry::Close() {
    int32_t result = 1;
    if (key_ != 0) {
        result = Guard([&] { return RegCloseKey(key_); });
    }
    // An owned root came from connecting; the store's roots need no closing of their own.
    Initialize();
    return result;
}

// The old key and root go before the arguments are checked, so a refused Connect leaves the object
// without a root rather than with the previous one.
int32_t CRegistry::Connect(RegHandle root, const char* machine) {
    if (key_ != 0 || root_ != 0) {
        (void)Close();  // the old key is let go either way
    }
    const std::string local = ComputerName().substr(0, 16);
    // The null test comes first because the later tests read through the pointer. With the local
    // name "HOST", the machine texts "", "host" and "\\Host" all count as local.
    const bool isLocal =
        machine == nullptr || *machine == '\0' || strcasecmp(machine, local.c_str()) == 0 ||
        (machine[0] == '\\' && machine[1] == '\\' && strcasecmp(machine + 2, local.c_str()) == 0);
    if (root == kHkeyClassesRoot || root == kHkeyCurrentUser) {
        // Any non-null pointer is refused for these two roots, even an empty text or this
        // computer's own name.
        if (machine != nullptr) {
            return Fail(kErrorInvalidHandle);
        }
        root_ = root;
    } else if (RootName(root) == "Unknown") {
        return Fail(kErrorInvalidHandle);
    } else if (!isLocal) {
        return Fail(kErrorBadNetPath);  // no remote registry here
    } else {
        root_ = root;
        ownsRoot_ = true;
    }
    machineName_ = machine != nullptr ? std::string(machine) : local;
    rootName_ = RootName(root);
    lastError_ = 0;
    return 1;
}

// The class text, options, access and security arguments are ignored. The path is taken from the
// root, not from the key now open.
int32_t CRegistry::CreateKey(const char* subkey, const char*, uint32_t, uint32_t, const void*,
                             uint32_t* disposition) {
    if (subkey == nullptr) {
        return Fail(kErrorInvalidParameter);
    }
    RegHandle existing = 0;
    // RegCreateKey does not tell an opened key from a new one, so the key is looked for
    // beforehand. After the creation it would always be found.
    const bool existed = RegOpenKey(root_, subkey, RegAccess::kRead, &existing) == kErrorSuccess;
    if (existed) {
        (void)RegCloseKey(existing);  // only looked at; a failed close loses nothing
    }
    RegHandle created = 0;
    // The old key is let go only after the new one exists, so a failure here leaves the object on
    // its former key and path.
    if (!Guard([&] { return RegCreateKey(root_, subkey, &created); })) {
        return 0;
    }
    if (key_ != 0) {
        (void)RegCloseKey(key_);  // replaced by the new key either way
    }
    key_ = created;
    keyPath_ = subkey;
    if (disposition) {
        *disposition = existed ? 2 : 1;  // opened existing, created new
    }
    return 1;
}

// Deletes a tree by calling itself for each subkey: for "A" with the subkey "B" it removes "A\B"
// first and then "A". An empty path is refused, as it names no key below the root.
int32_t CRegistry::DeleteKey(const char* path) {
    if (path == nullptr || *path == '\0') {
        return Fail(kErrorInvalidParameter);
    }
    // Depth first: the store deletes only keys without subkeys.
    RegHandle key = 0;
    if (!Guard([&] { return RegOpenKey(root_, path, RegAccess::kWrite, &key); })) {
        return 0;
    }
    // The names are collected before anything is deleted, because removing subkeys during the
    // enumeration would shift the indexes still to be read.
    std::vector<std::string> children;
    for (uint32_t i = 0;; ++i) {
        char name[512];
        uint32_t size = sizeof name;
        if (RegEnumKey(key, i, name, &size) != kErrorSuccess) {
            break;
        }
        children.emplace_back(name, size);
    }
    (void)RegCloseKey(key);  // the names are read; deleting goes on
    for (const std::string& child : children) {
        // Stops at the first failure with that subkey's error kept. Subkeys deleted before it stay
        // deleted.
        if (!DeleteKey((std::string(path) + "\\" + child).c_str())) {
            return 0;
        }
    }
    // A key that only its subkeys implied went with the last of them.
    return Guard([&] {
        const int32_t error = RegDeleteKey(root_, path);
        // Not found counts as success only when subkeys were deleted just before. For a key
        // without any, the error stands.
        return error == kErrorFileNotFound && !children.empty() ? kErrorSuccess : error;
    });
}

int32_t CRegistry::DeleteValue(const char* name) {
    return Guard([&] { return RegDeleteValue(key_, name); });
}

// The buffer fits the longest subkey name that QueryInfo last stored, plus a terminator. size goes
// in as the capacity and comes back as the length of the name.
int32_t CRegistry::EnumKey(uint32_t index, std::string* name, std::string* className) {
    if (name == nullptr) {
        return Fail(kErrorInvalidParameter);
    }
    std::vector<char> buffer(longestSubkeyName_ + 1);
    uint32_t size = static_cast<uint32_t>(buffer.size());
    if (!Guard([&] { return RegEnumKey(key_, index, buffer.data(), &size); })) {
        return 0;
    }
    name->assign(buffer.data(), size);
    if (className) {
        className->clear();  // the store keeps no class texts
    }
    return 1;
}

// Only the name gets a buffer of its own here. The type, data and size pointers go straight to the
// store, so the caller provides the room for the data.
int32_t CRegistry::EnumValue(uint32_t index, std::string* name, uint32_t* type, void* data,
                             uint32_t* size) {
    if (name == nullptr) {
        return Fail(kErrorInvalidParameter);
    }
    // The longest name's length leaves out its terminator.
    std::vector<char> buffer(longestValueName_ + 1);
    uint32_t nameSize = static_cast<uint32_t>(buffer.size());
    if (!Guard([&] {
            return RegEnumValue(key_, index, buffer.data(), &nameSize, type, data, size);
        })) {
        return 0;
    }
    name->assign(buffer.data(), nameSize);
    return 1;
}

int32_t CRegistry::Flush() {
    // Every write already reached the file.
    return Guard([&] { return key_ != 0 ? kErrorSuccess : kErrorInvalidHandle; });
}

// Asks for type and size with a null buffer first, then reads into a vector of that size. The type
// is checked in between, so a value of another type leaves the caller's bytes alone.
int32_t CRegistry::ReadBinary(const char* name, std::vector<uint8_t>* bytes) {
    if (bytes == nullptr) {
        return Fail(kErrorInvalidParameter);
    }
    uint32_t type = 0, size = 0;
    if (!Guard([&] { return RegQueryValue(key_, name, &type, nullptr, &size); })) {
        return 0;
    }
    if (type != kRegBinary) {
        return Fail(kErrorInvalidParameter);
    }
    bytes->assign(size, 0);
    return Guard([&] { return RegQueryValue(key_, name, &type, bytes->data(), &size); });
}

std::string CRegistry::GetClassText() const {
    return className_;
}
std::string CRegistry::GetMachineName() const {
    return machineName_;
}

// The number is read into a local and handed over only when both type and size fit, so a caller's
// default survives a failure.
int32_t CRegistry::ReadDword(const char* name, uint32_t* value) {
    if (value == nullptr) {
        return Fail(kErrorInvalidParameter);
    }
    uint32_t type = 0, number = 0, size = sizeof number;
    if (!Guard([&] { return RegQueryValue(key_, name, &type, &number, &size); })) {
        return 0;
    }
    if (type != kRegDword || size != sizeof number) {
        return Fail(kErrorInvalidParameter);
    }
    *value = number;
    return 1;
}

int32_t CRegistry::GetLastErrorCode() const {
    return lastError_;
}
std::string CRegistry::GetKeyPath() const {
    return keyPath_;
}
uint32_t CRegistry::GetSubkeyCount() const {
    return subkeyCount_;
}
uint32_t CRegistry::GetValueCount() const {
    return valueCount_;
}
std::string CRegistry::GetRootName() const {
    return rootName_;
}

int32_t CRegistry::GetKeySecurity() {
    return Guard([&] { return RegGetKeySecurity(key_); });
}

// Also reads in two steps, size first. The stored type, not the caller, decides whether
// environment references are expanded.
int32_t CRegistry::ReadString(const char* name, std::string* text) {
    if (text == nullptr) {
        return Fail(kErrorInvalidParameter);
    }
    uint32_t type = 0, size = 0;
    if (!Guard([&] { return RegQueryValue(key_, name, &type, nullptr, &size); })) {
        text->clear();
        return 0;
    }
    if (type != kRegSz && type != kRegExpandSz) {
        text->clear();
        return Fail(kErrorInvalidParameter);
    }
    // One byte more than the stored size keeps the buffer non-empty even for a value of size 0.
    std::vector<char> buffer(size + 1, '\0');
    if (!Guard([&] { return RegQueryValue(key_, name, &type, buffer.data(), &size); })) {
        text->clear();
        return 0;
    }
    // Cuts at the first zero, or at the stored size when there is none. A stored "abc" with its
    // terminator has size 4 and gives a text of 3 characters.
    std::string value(buffer.data(), strnlen(buffer.data(), size));
    // The store calls succeeded, so lastError_ is 0 here although the answer is 0.
    if (value.empty()) {
        return 0;
    }
    *text = type == kRegExpandSz ? ExpandEnvironmentText(value) : value;
    return 1;
}

int32_t CRegistry::ReadMultiString(const char* name, std::vector<std::string>* list) {
    if (list == nullptr) {
        return Fail(kErrorInvalidParameter);
    }
    list->clear();
    uint32_t type = 0, size = 0;
    if (!Guard([&] { return RegQueryValue(key_, name, &type, nullptr, &size); })) {
        return 0;
    }
    if (type != kRegMultiSz) {
        return Fail(kErrorInvalidParameter);
    }
    // The two extra zeros end the last text even when the stored data lacks its terminators.
    std::vector<char> buffer(size + 2, '\0');
    if (!Guard([&] { return RegQueryValue(key_, name, &type, buffer.data(), &size); })) {
        return 0;
    }
    // Texts separated by zeros, ended by an empty one.
    for (size_t at = 0; at < size && buffer[at] != '\0';) {
        // For the six bytes a,0,b,c,0,0 this yields "a" at 0 and "bc" at 2, then at is 5, where
        // the zero ends the loop.
        std::string entry(buffer.data() + at);
        at += entry.size() + 1;
        list->push_back(std::move(entry));
    }
    return 1;
}

// The guarded forms check only the name and then call the virtual plain forms, so overriding a
// plain form changes its guarded one too.
int32_t CRegistry::GuardedReadMultiString(const char* name, std::vector<std::string>* list) {
    return name == nullptr ? Fail(kErrorInvalidParameter) : ReadMultiString(name, list);
}
int32_t CRegistry::GuardedReadString(const char* name, std::string* text) {
    return name == nullptr ? Fail(kErrorInvalidParameter) : ReadString(name, text);
}
int32_t CRegistry::GuardedReadDword(const char* name, uint32_t* value) {
    return name == nullptr ? Fail(kErrorInvalidParameter) : ReadDword(name, value);
}
int32_t CRegistry::GuardedReadBinary(const char* name, std::vector<uint8_t>* bytes) {
    return name == nullptr ? Fail(kErrorInvalidParameter) : ReadBinary(name, bytes);
}

// LoadKey and UnLoadKey name a subkey of the root, whereas SaveKey and RestoreKey work on the open
// key.
int32_t CRegistry::LoadKey(const char* subkey, const char* file) {
    return Guard([&] { return RegLoadKey(root_, subkey, file); });
}

// Passes through Guard only to record the error; the answer is always 0.
int32_t CRegistry::NotifyChange() {
    return Guard([&] { return kErrorNotSupported; });
}

// Unlike CreateKey, this closes the old key before trying the new one, so after a failed open no
// key is held.
int32_t CRegistry::Open(const char* subkey, uint32_t access) {
    if (subkey == nullptr) {
        return Fail(kErrorInvalidParameter);
    }
    if (key_ != 0) {
        (void)RegCloseKey(key_);  // replaced by the key being opened either way
        // Cleared at once, so that a failure below cannot leave a closed handle for Close to close
        // a second time.
        key_ = 0;
    }
    // Only the set-value bit, 0x0002, matters: kKeyRead (0x20019) lacks it and opens for reading,
    // while kKeyWrite (0x20006) and kKeyAllAccess (0xf003f) have it.
    const RegAccess kind = (access & kKeySetValue) != 0 ? RegAccess::kWrite : RegAccess::kRead;
    RegHandle opened = 0;
    if (!Guard([&] { return RegOpenKey(root_, subkey, kind, &opened); })) {
        return 0;
    }
    key_ = opened;
    keyPath_ = subkey;
    return QueryInfo();
}

// The counts and lengths are a snapshot. Writes and deletions through this object do not update
// them, so call this again before enumerating a changed key.
int32_t CRegistry::QueryInfo() {
    if (!Guard([&] {
            return RegQueryInfoKey(key_, &subkeyCount_, &longestSubkeyName_, &valueCount_,
                                   &longestValueName_, &longestValueData_);
        })) {
        return 0;
    }
    className_.clear();
    longestClassText_ = 0;
    securityDescriptorSize_ = 0;
    lastWriteTime_ = 0;
    return 1;
}

// The raw form: it checks neither type nor size, and a null buffer asks for the size, as the
// readers above do.
int32_t CRegistry::QueryValue(const char* name, uint32_t* type, void* buffer, uint32_t* size) {
    return Guard([&] { return RegQueryValue(key_, name, type, buffer, size); });
}

int32_t CRegistry::ReplaceKey(const char*, const char*, const char*) {
    return Guard([&] { return kErrorNotSupported; });
}
int32_t CRegistry::RestoreKey(const char* file) {
    return Guard([&] { return RegRestoreKey(key_, file); });
}
int32_t CRegistry::SaveKey(const char* file) {
    return Guard([&] { return RegSaveKey(key_, file); });
}

int32_t CRegistry::WriteBinary(const char* name, const void* data, uint32_t size) {
    return WriteValue(name, kRegBinary, data, size);
}
int32_t CRegistry::WriteDword(const char* name, uint32_t value) {
    return WriteValue(name, kRegDword, &value, sizeof value);
}
int32_t CRegistry::SetKeySecurity() {
    return Guard([&] { return RegSetKeySecurity(key_); });
}

// The terminator is stored as well, so "abc" takes 4 bytes. Other types are refused before
// anything is written.
int32_t CRegistry::WriteString(const char* name, const std::string& text, uint32_t type) {
    if (type != kRegSz && type != kRegExpandSz) {
        return Fail(kErrorInvalidParameter);
    }
    return WriteValue(name, type, text.c_str(), static_cast<uint32_t>(text.size() + 1));
}

// {"a", "bc"} becomes the six bytes a,0,b,c,0,0, the layout ReadMultiString takes apart. An empty
// list is stored as a single zero.
int32_t CRegistry::WriteMultiString(const char* name, const std::vector<std::string>& list) {
    std::string joined;
    for (const std::string& entry : list) {
        joined += entry;
        joined += '\0';
    }
    joined += '\0';
    return WriteValue(name, kRegMultiSz, joined.data(), static_cast<uint32_t>(joined.size()));
}

// The typed writers all end here, so the override of this one method sees their writes too.
int32_t CRegistry::WriteValue(const char* name, uint32_t type, const void* data, uint32_t size) {
    return Guard([&] { return RegSetValue(key_, name, type, data, size); });
}

// Writes plain text only, since the type is left at its default; an expandable text needs
// WriteString with its type given.
int32_t CRegistry::GuardedWriteString(const char* name, const std::string& text) {
    return name == nullptr ? Fail(kErrorInvalidParameter) : WriteString(name, text);
}
int32_t CRegistry::GuardedWriteMultiString(const char* name, const std::vector<std::string>& list) {
    return name == nullptr ? Fail(kErrorInvalidParameter) : WriteMultiString(name, list);
}
int32_t CRegistry::GuardedWriteDword(const char* name, uint32_t value) {
    return name == nullptr ? Fail(kErrorInvalidParameter) : WriteDword(name, value);
}
int32_t CRegistry::GuardedWriteBinary(const char* name, const void* data, uint32_t size) {
    return name == nullptr ? Fail(kErrorInvalidParameter) : WriteBinary(name, data, size);
}

int32_t CRegistry::UnLoadKey(const char* subkey) {
    return Guard([&] { return RegUnLoadKey(root_, subkey); });
}

}  // namespace kestrel
