/*
 * Serves settings from a cached copy of a file, filled up with defaults from a schema table. Load
 * reads the whole file, swaps it in as the cache and adds defaults where no value was found; Get
 * then answers from the cache, and goes to the file only while nothing is loaded. Set writes the
 * file and then the cache. The other section and delete calls work on the file alone. writeLock_
 * keeps Load and Set apart and is taken before cacheLock_, which guards the cache and state_.
 */
#include "foundation/config_manager.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "foundation/config_schema.h"
#include "foundation/ini_syntax.h"
#include "foundation/status.h"
#include "foundation/text.h"

namespace kestrel {

namespace {

std::atomic<ConfigManager*> g_config{nullptr};

bool Matches(const char* a, std::string_view b) {
    return a != nullptr && EqualsNoCase(a, b);
}

void StripTrailing(std::string& text) {
    // The helper shortens the text as a C string, so the string's own length has to be brought
    // into line afterwards.
    StripTrailingSpace(text.data());
    text.resize(std::strlen(text.c_str()));
}

}  // namespace

// ---- ConfigEntry

ConfigEntry::ConfigEntry(const char* key, const char* value, const char* defaultValue)
    : pair_(key, value) {
    SetDefault(defaultValue);
}

void ConfigEntry::SetDefault(const char* defaultValue) {
    if (defaultValue != nullptr) {
        default_ = defaultValue;
    } else {
        default_.reset();
    }
}

Status ConfigEntry::GetValue(std::string& out) const {
    const char* value = pair_.Value();
    // An empty value counts as not set, so the default answers for it and kDefaultUsed says so.
    // With neither, out is left unchanged.
    if (value != nullptr && *value != '\0') {
        out = value;
        return Status::kOk;
    }
    if (default_) {
        out = *default_;
        return Status::kDefaultUsed;
    }
    return Status::kNotResolved;
}

// ---- ConfigSection

ConfigEntry* ConfigSection::Find(const char* key) const {
    if (key == nullptr) {
        return nullptr;
    }
    for (ConfigEntry* entry : Elements<ConfigEntry>(entries_)) {
        // Keys match without regard to case, and the first match wins.
        if (Matches(entry->Key(), key)) {
            return entry;
        }
    }
    return nullptr;
}

void ConfigSection::AddEntry(const char* key, const char* value) {
    // Appends without a search, so a repeated key gives a second entry that Find does not reach.
    entries_.Append(new ConfigEntry(key, value, nullptr));
}

void ConfigSection::SetEntry(const char* key, const char* value, const char* defaultValue) {
    if (ConfigEntry* entry = Find(key)) {
        // Null means "leave as it is" for either part. This lets Set change a value and keep the
        // default, and lets Load add a default and keep the value.
        if (value != nullptr) {
            entry->SetValue(value);
        }
        if (defaultValue != nullptr) {
            entry->SetDefault(defaultValue);
        }
        return;
    }
    entries_.Append(new ConfigEntry(key, value, defaultValue));
}

Status ConfigSection::GetEntry(const char* key, std::string& out) const {
    ConfigEntry* entry = Find(key);
    if (entry == nullptr) {
        return Status::kNotInCache;
    }
    // Read into a local first, so that out changes only on success. A value longer than kMaxValue
    // is cut to that length, and the status does not tell.
    std::string value;
    Status result = entry->GetValue(value);
    if (result == Status::kNotResolved) {
        return result;
    }
    if (value.size() > kMaxValue) {
        value.resize(kMaxValue);
    }
    out = std::move(value);
    return result;
}

// ---- SchemaItem

bool SchemaItem::IsEqual(const BaseObject* other) const {
    if (other == nullptr || other->ClassId() != ClassId()) {
        return false;
    }
    auto* item = static_cast<const SchemaItem*>(other);
    // The default value takes no part in the comparison.
    return item->id_ == id_ && section_.Compare(item->section_) == 0 &&
           key_.Compare(item->key_) == 0;
}

// ---- ConfigManager

ConfigManager::ConfigManager(const std::string& path) : file_(path) {
    status_ = file_.StatusWord();
    (void)Load();  // always 0: an unreadable file shows as an empty cache
    // Only now: a thread that finds the store finds it loaded.
    g_config.store(this, std::memory_order_release);
}

ConfigManager::~ConfigManager() {
    ConfigManager* self = this;
    // Clears the global pointer only if it still names this object; a manager constructed later
    // stays published.
    g_config.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
    ClearCache();
}

ConfigManager* ConfigManager::Instance() {
    return g_config.load(std::memory_order_acquire);
}

void ConfigManager::ClearCache() {
    std::unique_lock<std::shared_mutex> guard(cacheLock_);
    // With state_ at 0, GetCached reports kNotInCache and Get reads the file instead.
    state_ = 0;
    cache_.reset();
}

std::unique_ptr<SchemaItem> ConfigManager::FindItem(std::string_view section,
                                                    std::string_view key) const {
    // The table ends at the row whose id is -1. The caller owns the item returned.
    for (const SchemaRow* row = ConfigSchema(); row->id != -1; ++row) {
        if (EqualsNoCase(row->section, section) && EqualsNoCase(row->key, key)) {
            return std::make_unique<SchemaItem>(row->id, row->section, row->key, row->defaultValue);
        }
    }
    return nullptr;
}

std::unique_ptr<SchemaItem> ConfigManager::FindItemById(int32_t id) const {
    for (const SchemaRow* row = ConfigSchema(); row->id != -1; ++row) {
        if (row->id == id) {
            return std::make_unique<SchemaItem>(row->id, row->section, row->key, row->defaultValue);
        }
    }
    return nullptr;
}

// Takes no lock itself: the caller must hold cacheLock_, and the pointer is good only as long as
// the cache it points into.
ConfigSection* ConfigManager::FindCachedSection(const char* section) const {
    if (cache_ == nullptr || section == nullptr) {
        return nullptr;
    }
    for (ConfigSection* cached : Elements<ConfigSection>(*cache_)) {
        if (Matches(cached->Name(), section)) {
            return cached;
        }
    }
    return nullptr;
}

// The caller must hold cacheLock_ exclusively. Load does so already and could not call SetCached,
// which would lock the same mutex again.
Status ConfigManager::SetCachedLocked(const char* section, const char* key, const char* value,
                                      const char* defaultValue) {
    // Before a load, or without a section or key, nothing is stored and the result is still kOk.
    if (state_ != 2 || section == nullptr || key == nullptr) {
        return Status::kOk;
    }
    ConfigSection* cached = FindCachedSection(section);
    if (cached == nullptr) {
        cached = new ConfigSection(section);
        cache_->Append(cached);
    }
    cached->SetEntry(key, value, defaultValue);
    return Status::kOk;
}

Status ConfigManager::SetCached(const char* section, const char* key, const char* value,
                                const char* defaultValue) {
    std::unique_lock<std::shared_mutex> guard(cacheLock_);
    return SetCachedLocked(section, key, value, defaultValue);
}

Status ConfigManager::GetCached(const char* section, const char* key, std::string& out) const {
    std::shared_lock<std::shared_mutex> guard(cacheLock_);
    if (state_ != 2) {
        return Status::kNotInCache;
    }
    ConfigSection* cached = FindCachedSection(section);
    return cached != nullptr ? cached->GetEntry(key, out) : Status::kNotInCache;
}

const ConfigSection* ConfigManager::CachedSection(const char*) const {
    return nullptr;
}

Status ConfigManager::Load() {
    std::lock_guard<std::mutex> writing(writeLock_);  // no Set between the read and the swap
    // The file is read before cacheLock_ is taken, so readers keep using the old cache during the
    // slow part.
    std::unique_ptr<OwnedObjectList> sections = file_.ReadAll();
    std::unique_lock<std::shared_mutex> guard(cacheLock_);
    cache_ = std::move(sections);
    state_ = 2;
    for (const SchemaRow* row = ConfigSchema(); row->id != -1; ++row) {
        ConfigSection* cached = FindCachedSection(row->section);
        std::string ignored;
        // Only keys without a value of their own get the default. If the file sets a key to 5, its
        // entry is left alone; if the key is absent, an entry with a null value and the default is
        // added, and reading it gives kDefaultUsed.
        if (cached == nullptr || cached->GetEntry(row->key, ignored) != Status::kOk) {
            // Always 0 once loaded.
            (void)SetCachedLocked(row->section, row->key, nullptr, row->defaultValue);
        }
    }
    return Status::kOk;
}

Status ConfigManager::ReadSection(const char* section, OwnedObjectList& out) {
    return file_.ReadSection(section != nullptr ? section : "", out);
}

Status ConfigManager::Get(const char* section, const char* key, std::string& out) {
    Status result = Status::kNotInCache;
    {
        std::shared_lock<std::shared_mutex> guard(cacheLock_);
        // Once loaded, the cache alone answers: a key it lacks is not looked up in the file.
        if (state_ == 2) {
            ConfigSection* cached = FindCachedSection(section);
            result = cached != nullptr ? cached->GetEntry(key, out) : Status::kNotInCache;
        } else {
            // The cache is not needed for a file read, so the lock is released first and does not
            // hold up a writer.
            guard.unlock();
            result =
                file_.ReadKey(section != nullptr ? section : "", key != nullptr ? key : "", out);
        }
    }
    if (result != Status::kOk && result != Status::kDefaultUsed) {
        // On failure the caller still gets a defined text, kNoDefault, in place of whatever out
        // held.
        out = kNoDefault;
    }
    return result;
}

Status ConfigManager::GetById(int32_t id, std::string& out) {
    std::unique_ptr<SchemaItem> item = FindItemById(id);
    if (item == nullptr) {
        out = kNoDefault;
        return Status::kNoSchemaRow;
    }
    Status result = Get(item->Section(), item->Key(), out);
    // Anything but kOk ends in the schema's default, which also replaces the kNoDefault text that
    // Get stores on failure. The status is then kDefaultUsed, whatever the cause was.
    if (result != Status::kOk) {
        out = item->Default();
        result = Status::kDefaultUsed;
    }
    // Trailing space is removed here only, from values and defaults alike; Get returns the text
    // with it.
    StripTrailing(out);
    return result;
}

Status ConfigManager::GetDefault(const char* section, const char* key, std::string& out) const {
    std::unique_ptr<SchemaItem> item =
        FindItem(section != nullptr ? section : "", key != nullptr ? key : "");
    // Without a schema row out stays untouched and the result is kOk; kDefaultUsed is the sign
    // that a default was delivered.
    if (item == nullptr) {
        return Status::kOk;
    }
    out = item->Default();
    return Status::kDefaultUsed;
}

Status ConfigManager::WriteSection(const char* section, const ObjectList* list) {
    // A null list writes nothing and counts as success, whereas a null section name is passed on
    // as the empty name.
    return list != nullptr ? file_.WriteList(section != nullptr ? section : "", *list)
                           : Status::kOk;
}

Status ConfigManager::AppendSection(const char* section, const ObjectList* list) {
    return list != nullptr ? file_.AddList(section != nullptr ? section : "", *list) : Status::kOk;
}

Status ConfigManager::Set(const char* section, const char* key, const char* value) {
    if (section == nullptr || key == nullptr) {
        return Status::kNoSchemaRow;
    }
    // The file first: the cache must never hold a value the file refused. Both in one step, so
    // that the cache ends with the value the file ends with.
    std::lock_guard<std::mutex> writing(writeLock_);
    // A null value is written as an empty one, which later reads treat as not set.
    Status result = file_.WriteKey(section, key, value != nullptr ? value : "");
    if (result == Status::kOk) {
        // Always 0 once loaded.
        (void)SetCached(section, key, value != nullptr ? value : "", nullptr);
    }
    return result;
}

Status ConfigManager::SetById(int32_t id, const char* value) {
    std::unique_ptr<SchemaItem> item = FindItemById(id);
    // An unknown id is refused before the file is touched.
    if (item == nullptr) {
        return Status::kNoSchemaRow;
    }
    return Set(item->Section(), item->Key(), value);
}

Status ConfigManager::DeleteKey(const char* section, const char* key) {
    return file_.DeleteKey(section != nullptr ? section : "", key != nullptr ? key : "");
}

Status ConfigManager::DeleteSection(const char* section) {
    return file_.DeleteSection(section != nullptr ? section : "");
}

Status ConfigManager::DeleteById(int32_t id) {
    std::unique_ptr<SchemaItem> item = FindItemById(id);
    if (item == nullptr) {
        return Status::kNoSchemaRow;
    }
    // The schema row only supplies the section and key names; the deletion itself is done in the
    // file.
    return file_.DeleteKey(item->Section(), item->Key());
}

Status ConfigManager::RenameSection(const char* section, const char* newName) {
    return file_.RenameSection(section != nullptr ? section : "",
                               newName != nullptr ? newName : "");
}

}  // namespace kestrel
