#pragma once

#include <cstdint>
#include <optional>
#include <string>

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

// A locked list of HostInfo records. A copy holds copies of the source's records, taken under
// the source's lock; the records of a list are freed by whoever owns them (ClearAndDelete).
class HostList : public LockedList {
  public:
    HostList() = default;
    HostList(const HostList& other);
    // The first record whose name equals `name` without regard to case, or null. The caller
    // holds the list's lock while it uses the record.
    HostInfo* FindByName(const char* name) const;
};

}  // namespace kestrel
