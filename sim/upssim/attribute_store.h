#pragma once

// What the simulated server knows: plain attribute values, the per-event records, the event
// users and pager services, and the two logs. Seeded from a data file; not locked itself (the
// server that owns it is).

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::sim {

using Fields = std::map<int32_t, std::string>;

// Entries identified by a name that compares without regard to case, kept in list order.
class NamedEntries {
  public:
    struct Entry {
        std::string name;
        Fields fields;
    };

    Entry* Find(std::string_view name);
    const Entry* Find(std::string_view name) const;
    // The entry of `name`, appended when missing.
    Entry& FindOrAdd(std::string_view name);
    // Renames `from` to `to` (appending `to` when `from` is unknown); the entry keeps its place
    // and another entry named `to` is dropped.
    Entry& Rename(std::string_view from, std::string_view to);
    // Makes the list exactly `names` (comma-joined; "no" or empty: none), in that order,
    // keeping the fields of entries that stay.
    void KeepOnly(std::string_view names);
    // The names joined with ",", or "no" when there are none.
    std::string JoinNames() const;
    const std::vector<Entry>& entries() const { return entries_; }

  private:
    std::vector<Entry> entries_;
};

class AttributeStore {
  public:
    // Reads a data file: sections [attributes], [event N], [user NAME], [service NAME] hold
    // "code=value" lines; [event log] and [data log] hold one record a line. Values take the
    // escapes \n, \t, \\ and \xHH. "#" starts a comment line. False with a reason on a bad line.
    bool Load(std::string_view text, std::string* error);

    bool Has(int32_t code) const { return values_.count(code) != 0; }
    // The value of `code`, empty when it has none.
    std::string Get(int32_t code) const;
    void Set(int32_t code, std::string value) { values_[code] = std::move(value); }

    // The record of event `number`, created when missing.
    Fields& Event(int32_t number) { return events_[number]; }
    const Fields* FindEvent(int32_t number) const;

    NamedEntries& users() { return users_; }
    const NamedEntries& users() const { return users_; }
    NamedEntries& services() { return services_; }
    const NamedEntries& services() const { return services_; }

    std::vector<std::string>& event_log() { return eventLog_; }
    std::vector<std::string>& data_log() { return dataLog_; }

  private:
    std::map<int32_t, std::string> values_;
    std::map<int32_t, Fields> events_;
    NamedEntries users_;
    NamedEntries services_;
    std::vector<std::string> eventLog_;
    std::vector<std::string> dataLog_;
};

// The data file built into the program (sim/upssim/upssim.dat).
std::string_view BuiltInData();

}  // namespace kestrel::sim
