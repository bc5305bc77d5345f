#pragma once

// CRegistry: a registry key object over the platform's registry store.
//
// Operations answer 1 on success and 0 on failure, with the error kept for GetLastErrorCode
// (87 for a missing argument, 1064 when an exception was caught). There is no remote registry
// here: connecting to another machine answers 53; hive operations, key security and change
// notification answer what the store answers (50, not supported).

#include <cstdint>
#include <string>
#include <vector>

#include "platform/config/registry.h"

namespace kestrel {

inline constexpr uint32_t kKeyQueryValue = 0x0001;
inline constexpr uint32_t kKeySetValue = 0x0002;
inline constexpr uint32_t kKeyRead = 0x20019;
inline constexpr uint32_t kKeyWrite = 0x20006;
inline constexpr uint32_t kKeyAllAccess = 0xf003f;

using platform::kErrorBadNetPath;
using platform::kErrorCantRead;
using platform::kErrorExceptionCaught;

// Environment references in a REG_EXPAND_SZ text: %NAME% and $NAME / ${NAME}. A reference to a
// variable that is not set stays as written.
std::string ExpandEnvironmentText(const std::string& text);

class CRegistry {
  public:
    CRegistry();
    CRegistry(const CRegistry&) = delete;
    CRegistry& operator=(const CRegistry&) = delete;
    virtual ~CRegistry();

    [[nodiscard]] virtual int32_t Close();
    // HKEY_CLASSES_ROOT and HKEY_CURRENT_USER only locally (a machine name gives 6); the other
    // roots are connected (and then owned) for this computer only.
    [[nodiscard]] virtual int32_t Connect(platform::RegHandle root, const char* machine = nullptr);
    [[nodiscard]] virtual int32_t CreateKey(const char* subkey, const char* className = "",
                                            uint32_t options = 0, uint32_t access = kKeyAllAccess,
                                            const void* security = nullptr,
                                            uint32_t* disposition = nullptr);
    // The key below the root with all its subkeys.
    [[nodiscard]] virtual int32_t DeleteKey(const char* path);
    [[nodiscard]] virtual int32_t DeleteValue(const char* name);
    [[nodiscard]] virtual int32_t EnumKey(uint32_t index, std::string* name,
                                          std::string* className);
    // The name buffer holds the longest value name and its terminator.
    [[nodiscard]] virtual int32_t EnumValue(uint32_t index, std::string* name, uint32_t* type,
                                            void* data, uint32_t* size);
    [[nodiscard]] virtual int32_t Flush();
    [[nodiscard]] virtual int32_t ReadBinary(const char* name, std::vector<uint8_t>* bytes);
    virtual std::string GetClassText() const;
    virtual std::string GetMachineName() const;
    [[nodiscard]] virtual int32_t ReadDword(const char* name, uint32_t* value);
    [[nodiscard]] virtual int32_t GetLastErrorCode() const;
    virtual std::string GetKeyPath() const;
    virtual uint32_t GetSubkeyCount() const;
    virtual uint32_t GetValueCount() const;
    virtual std::string GetRootName() const;
    [[nodiscard]] virtual int32_t GetKeySecurity();
    // The size is asked first: when that fails the text is emptied; an empty value answers 0
    // and leaves the text; REG_EXPAND_SZ is expanded.
    [[nodiscard]] virtual int32_t ReadString(const char* name, std::string* text);
    [[nodiscard]] virtual int32_t ReadMultiString(const char* name, std::vector<std::string>* list);
    // The guarded forms answer 0 with 87 when the value name is missing.
    [[nodiscard]] virtual int32_t GuardedReadMultiString(const char* name,
                                                         std::vector<std::string>* list);
    [[nodiscard]] virtual int32_t GuardedReadString(const char* name, std::string* text);
    [[nodiscard]] virtual int32_t GuardedReadDword(const char* name, uint32_t* value);
    [[nodiscard]] virtual int32_t GuardedReadBinary(const char* name, std::vector<uint8_t>* bytes);
    [[nodiscard]] virtual int32_t LoadKey(const char* subkey, const char* file);
    [[nodiscard]] virtual int32_t NotifyChange();
    [[nodiscard]] virtual int32_t Open(const char* subkey, uint32_t access = kKeyRead);
    [[nodiscard]] virtual int32_t QueryInfo();
    [[nodiscard]] virtual int32_t QueryValue(const char* name, uint32_t* type, void* buffer,
                                             uint32_t* size);
    [[nodiscard]] virtual int32_t ReplaceKey(const char* subkey, const char* newFile,
                                             const char* oldFile);
    [[nodiscard]] virtual int32_t RestoreKey(const char* file);
    [[nodiscard]] virtual int32_t SaveKey(const char* file);
    [[nodiscard]] virtual int32_t WriteBinary(const char* name, const void* data, uint32_t size);
    [[nodiscard]] virtual int32_t WriteDword(const char* name, uint32_t value);
    [[nodiscard]] virtual int32_t SetKeySecurity();
    [[nodiscard]] virtual int32_t WriteString(const char* name, const std::string& text,
                                              uint32_t type = platform::kRegSz);
    // The texts joined with zeros and a final zero.
    [[nodiscard]] virtual int32_t WriteMultiString(const char* name,
                                                   const std::vector<std::string>& list);
    [[nodiscard]] virtual int32_t WriteValue(const char* name, uint32_t type, const void* data,
                                             uint32_t size);
    [[nodiscard]] virtual int32_t GuardedWriteString(const char* name, const std::string& text);
    [[nodiscard]] virtual int32_t GuardedWriteMultiString(const char* name,
                                                          const std::vector<std::string>& list);
    [[nodiscard]] virtual int32_t GuardedWriteDword(const char* name, uint32_t value);
    [[nodiscard]] virtual int32_t GuardedWriteBinary(const char* name, const void* data,
                                                     uint32_t size);
    [[nodiscard]] virtual int32_t UnLoadKey(const char* subkey);

    bool OwnsRoot() const { return ownsRoot_; }

  private:
    void Initialize();
    // Runs one store call: 1 when it answered 0, else 0 with its error (1064 on an exception).
    template <typename Call>
    [[nodiscard]] int32_t Guard(Call call);
    [[nodiscard]] int32_t Fail(int32_t error);

    bool ownsRoot_ = false;
    platform::RegHandle key_ = 0;
    platform::RegHandle root_ = 0;
    int32_t lastError_ = 0;
    std::string className_;
    std::string machineName_;
    std::string keyPath_;
    std::string rootName_;
    uint32_t subkeyCount_ = 0;
    uint32_t valueCount_ = 0;
    uint32_t longestSubkeyName_ = 0;
    uint32_t longestClassText_ = 0;
    uint32_t longestValueName_ = 0;
    uint32_t longestValueData_ = 0;
    uint32_t securityDescriptorSize_ = 0;
    uint64_t lastWriteTime_ = 0;
};

}  // namespace kestrel
