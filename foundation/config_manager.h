#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "foundation/base_object.h"
#include "foundation/ini_file.h"
#include "foundation/object_list.h"
#include "foundation/status.h"
#include "foundation/string.h"

namespace kestrel {

// A cached key: its value from the file (may be empty) and the schema default (may be absent).
class ConfigEntry : public BaseObject {
  public:
    ConfigEntry(const char* key, const char* value, const char* defaultValue);

    void SetValue(const char* value) { pair_.SetValue(value); }
    // Null clears the default.
    void SetDefault(const char* defaultValue);
    // A non-empty value: 0. Otherwise a present default (even an empty one): kDefaultUsed.
    // Otherwise kNotResolved.
    Status GetValue(std::string& out) const;

    const char* Key() const { return pair_.Name(); }
    const char* Value() const { return pair_.Value(); }
    const char* Default() const { return default_ ? default_->c_str() : nullptr; }

  private:
    NamePair pair_;
    std::optional<std::string> default_;
};

// One cached section with its entries in file order.
class ConfigSection : public BaseObject {
  public:
    explicit ConfigSection(const char* name) : name_(name) {}
    ~ConfigSection() override { entries_.ClearAndDelete(); }

    const char* Name() const { return name_.Text(); }
    const ObjectList& Entries() const { return entries_; }

    void AddEntry(const char* key, const char* value);
    // The first entry with the key (any case) gets the value and the default that are given
    // (non-null); a new entry with all three when there is none.
    void SetEntry(const char* key, const char* value, const char* defaultValue);
    // GetValue of the first entry with the key, cut at kMaxValue characters; kNotInCache when none.
    Status GetEntry(const char* key, std::string& out) const;

    static constexpr std::size_t kMaxValue = 255;

  private:
    ConfigEntry* Find(const char* key) const;

    String name_;
    ObjectList entries_;
};

// A copy of one schema row; belongs to whoever asked for it.
class SchemaItem : public BaseObject {
  public:
    SchemaItem(int32_t id, const char* section, const char* key, const char* defaultValue)
        : id_(id), section_(section), key_(key), default_(defaultValue) {}

    int32_t ClassId() const override { return class_id::kSchemaItem; }
    // Same class, id, section and key.
    bool IsEqual(const BaseObject* other) const override;

    int32_t Id() const { return id_; }
    const char* Section() const { return section_.Text(); }
    const char* Key() const { return key_.Text(); }
    const char* Default() const { return default_.Text(); }

  private:
    int32_t id_;
    String section_;
    String key_;
    String default_;
};

// The interface of a configuration store.
class ConfigStore : public BaseObject {
  public:
    virtual std::unique_ptr<SchemaItem> FindItem(std::string_view section,
                                                 std::string_view key) const = 0;
    virtual std::unique_ptr<SchemaItem> FindItemById(int32_t id) const = 0;
    virtual Status SetCached(const char* section, const char* key, const char* value,
                             const char* defaultValue) = 0;
    virtual Status GetCached(const char* section, const char* key, std::string& out) const = 0;
    virtual const ConfigSection* CachedSection(const char* section) const = 0;
    virtual Status Load() { return Status::kOk; }
    virtual Status ReadSection(const char* section, OwnedObjectList& out) = 0;
    virtual Status Get(const char* section, const char* key, std::string& out) = 0;
    virtual Status GetById(int32_t id, std::string& out) = 0;
    virtual Status GetDefault(const char* section, const char* key, std::string& out) const = 0;
    virtual Status WriteSection(const char* section, const ObjectList* list) = 0;
    virtual Status Set(const char* section, const char* key, const char* value) = 0;
    virtual Status SetById(int32_t id, const char* value) = 0;
    virtual Status DeleteKey(const char* section, const char* key) = 0;
    virtual Status DeleteSection(const char* section) = 0;
    virtual Status DeleteById(int32_t id) = 0;
    virtual Status RenameSection(const char* section, const char* newName) = 0;
    virtual Status AppendSection(const char* section, const ObjectList* list) = 0;
};

// The process-wide configuration store over KESTREL.INI and the built-in schema.
//
// The cache is read from every thread and written by Set; it has a reader-writer lock and reads
// return copies. A write goes to the file first and reaches the cache only when the file took it;
// writes are one at a time, so the cache ends with the value the file ends with.
class ConfigManager : public ConfigStore {
  public:
    // Loads the file at once; status kConfigMissing when it is missing (defaults are still
    // answered, writes give kNotConnected). Becomes the process-wide store once loaded.
    explicit ConfigManager(const std::string& path);
    ~ConfigManager() override;

    // The process-wide store, null when there is none.
    static ConfigManager* Instance();

    std::unique_ptr<SchemaItem> FindItem(std::string_view section,
                                         std::string_view key) const override;
    std::unique_ptr<SchemaItem> FindItemById(int32_t id) const override;
    Status SetCached(const char* section, const char* key, const char* value,
                     const char* defaultValue) override;
    Status GetCached(const char* section, const char* key, std::string& out) const override;
    // Section lists are never cached: null.
    const ConfigSection* CachedSection(const char* section) const override;
    Status Load() override;
    // Reads the section from the file as NamePairs appended to `out`.
    Status ReadSection(const char* section, OwnedObjectList& out) override;
    // 0 a value, kDefaultUsed the default; otherwise "NoDefault" with the failure code.
    Status Get(const char* section, const char* key, std::string& out) override;
    // As Get through the schema row, trailing white space cut; "NoDefault" and kNoSchemaRow without
    // a row.
    Status GetById(int32_t id, std::string& out) override;
    Status GetDefault(const char* section, const char* key, std::string& out) const override;
    Status WriteSection(const char* section, const ObjectList* list) override;
    Status Set(const char* section, const char* key, const char* value) override;
    Status SetById(int32_t id, const char* value) override;
    // These change the file only; the cache keeps what it had until the next start.
    Status DeleteKey(const char* section, const char* key) override;
    Status DeleteSection(const char* section) override;
    Status DeleteById(int32_t id) override;
    Status RenameSection(const char* section, const char* newName) override;
    Status AppendSection(const char* section, const ObjectList* list) override;

    IniFile& File() { return file_; }

    static constexpr const char* kNoDefault = "NoDefault";

  private:
    ConfigSection* FindCachedSection(const char* section) const;
    Status SetCachedLocked(const char* section, const char* key, const char* value,
                           const char* defaultValue);
    void ClearCache();

    IniFile file_;
    std::mutex writeLock_;  // a Set's file write and cache update; Load's read and swap
    mutable std::shared_mutex cacheLock_;
    std::unique_ptr<OwnedObjectList> cache_;
    int32_t state_ = 0;  // 2 while the cache is loaded
};

}  // namespace kestrel
