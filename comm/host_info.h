#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/attribute_update.h"
#include "foundation/base_object.h"
#include "foundation/locked_list.h"

namespace kestrel {

// One UPS server that discovery found or the session looked up. Every text may be absent
// (null from its getter); an absent text compares as empty.
class HostInfo : public BaseObject {
  public:
    // The name copied (null: absent), every other text absent, last seen now.
    explicit HostInfo(const char* name);
    HostInfo(const HostInfo& other);
    HostInfo& operator=(const HostInfo&) = delete;
    ~HostInfo() override;

    // The eight texts equal without regard to case.
    bool IsEqual(const BaseObject* other) const override;
    virtual bool Matches(const HostInfo& other) const;

    // Null clears the text.
    void SetName(const char* text);
    void SetMachine(const char* text);
    void SetAddress(const char* text);
    void SetModel(const char* text);
    void SetStatus(const char* text);
    void SetSeverity(const char* text);
    // "Granted" for the word "grant" in any case, "Denied" for any other word, absent for null.
    void SetAccess(const char* word);
    void SetTransport(const char* text);
    void SetLastSeen(int32_t time) { lastSeen_ = time; }
    // Every text and the last-seen time taken over.
    void CopyFrom(const HostInfo& other);

    const char* GetName() const { return Get(name_); }
    const char* GetMachine() const { return Get(machine_); }
    const char* GetAddress() const { return Get(address_); }
    const char* GetModel() const { return Get(model_); }
    const char* GetStatus() const { return Get(status_); }
    const char* GetSeverity() const { return Get(severity_); }
    const char* GetAccess() const { return Get(access_); }
    const char* GetTransport() const { return Get(transport_); }
    int32_t GetLastSeen() const { return lastSeen_; }

  private:
    static const char* Get(const std::optional<std::string>& text) {
        return text ? text->c_str() : nullptr;
    }

    std::optional<std::string> name_;
    std::optional<std::string> machine_;
    std::optional<std::string> address_;
    std::optional<std::string> model_;
    std::optional<std::string> status_;
    std::optional<std::string> severity_;
    std::optional<std::string> access_;
    std::optional<std::string> transport_;
    int32_t lastSeen_;
};

// Holds a locked list's lock for the life of the object (walks and find-then-use spans).
class ListLock {
  public:
    // Fails only for a mutex never made or left by a dead owner.
    explicit ListLock(const LockedList& list) : list_(list) { (void)list_.Lock(); }
    ListLock(const ListLock&) = delete;
    ListLock& operator=(const ListLock&) = delete;
    ~ListLock() { (void)list_.Unlock(); }  // the holder's release cannot fail

  private:
    const LockedList& list_;
};

// A locked list of HostInfo records. A copy holds copies of the source's records, taken under
// the source's lock; the records of a list are freed by whoever owns them (ClearAndDelete).
class HostList : public LockedList {
  public:
    HostList() = default;
    HostList(const HostList& other);
    // The first record whose name equals `name` without regard to case, or null. The caller
    // holds the list's lock while it uses the record.
    HostInfo* FindByName(const char* name) const;
    // The first record whose name and transport both equal the given ones without regard to
    // case, or null; the caller holds the lock as for FindByName.
    HostInfo* FindByNameAndTransport(const char* name, const char* transport) const;
    // Unlinks this very record (not merely an equal one); true when it was listed. The record
    // stays alive.
    bool RemoveRecord(const HostInfo* record);
};

// A new empty list whose records are deleted together with it: the form in which host lists
// are handed to other threads.
std::shared_ptr<HostList> MakeOwnedHostList();
// A deep copy of `source` taken under its lock, owning its records.
std::shared_ptr<HostList> CopyHostList(const HostList& source);

// Sub-value codes of a host update: the record's texts travel with the update, so a copy made
// for another thread is a whole record and no record address crosses threads.
namespace host_update {
inline constexpr int32_t kName = 1;
inline constexpr int32_t kMachine = 2;
inline constexpr int32_t kAddress = 3;
inline constexpr int32_t kModel = 4;
inline constexpr int32_t kStatus = 5;
inline constexpr int32_t kSeverity = 6;
inline constexpr int32_t kAccess = 7;
inline constexpr int32_t kTransport = 8;
inline constexpr int32_t kLastSeen = 9;  // decimal seconds since 1970
}  // namespace host_update

// An update of `code` whose value is the host's name and whose sub-values 1 to 8 are its eight
// texts (an absent text adds no sub-value), and 9 its last-seen time.
std::unique_ptr<AttributeUpdate> MakeHostUpdate(int32_t code, const HostInfo& host);
// The record an update made by MakeHostUpdate carries (texts missing from it stay absent; last
// seen now when the update does not say); null when the update carries none of the texts.
std::unique_ptr<HostInfo> HostFromUpdate(const AttributeUpdate& update);

}  // namespace kestrel
