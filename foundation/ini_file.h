#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/base_object.h"
#include "foundation/ini_syntax.h"
#include "foundation/object_list.h"
#include "foundation/status.h"

namespace kestrel {

// The operations every configuration file offers.
class ConfigFile : public BaseObject {
  public:
    virtual std::unique_ptr<OwnedObjectList> ReadAll() = 0;
    virtual Status ReadSection(std::string_view section, OwnedObjectList& out) = 0;
    virtual Status WriteList(std::string_view section, const ObjectList& list) = 0;
    virtual Status ReadKey(std::string_view section, std::string_view key, std::string& value) = 0;
    virtual Status WriteKey(std::string_view section, std::string_view key,
                            std::string_view value) = 0;
};

// KESTREL.INI: read whole, by section or by key, and changed by rewriting the whole file.
//
// The file is shared with other processes (the UPS server among them). Every rewrite runs under
// an exclusive lock on a sidecar "<file>.lock" that every process takes, reads the file afresh,
// and replaces it atomically (temporary file in the same directory, fsync, rename), keeping the
// file's mode and owner. A failed rewrite leaves the old file as it was.
//
// Results: 0; kConfigMissing (status word) when the file did not exist at construction, after which
// every operation answers kNotConnected and nothing is created; kFileFailed the file, its lock or
// its copy cannot be read or written (LastFailure names which and why); kValueRefused a name or
// value with a line break; kNoIniSection no such section; kNoIniKey no such key.
class IniFile : public ConfigFile {
  public:
    explicit IniFile(std::string path);

    const std::string& Path() const { return path_; }

    // One ConfigSection per header, in file order, with its key lines as entries (no defaults);
    // an unreadable file gives an empty list.
    std::unique_ptr<OwnedObjectList> ReadAll() override;
    // NamePairs of the first section with the name appended to `out`.
    Status ReadSection(std::string_view section, OwnedObjectList& out) override;
    // WriteKey of each NamePair in turn: 0, or the first failure (the other pairs are written).
    Status WriteList(std::string_view section, const ObjectList& list) override;
    Status ReadKey(std::string_view section, std::string_view key, std::string& value) override;
    // Replaces the key's line, or adds it at the end of its section, or adds the section.
    Status WriteKey(std::string_view section, std::string_view key,
                    std::string_view value) override;
    // AddKey of each NamePair in turn, answered as WriteList.
    virtual Status AddList(std::string_view section, const ObjectList& list);
    // Inserts the key line right after the section's header; a "Specific" key whose date lies
    // in the past is not written (0, file unchanged).
    virtual Status AddKey(std::string_view section, std::string_view key, std::string_view value);
    virtual Status DeleteSection(std::string_view section);
    virtual Status DeleteKey(std::string_view section, std::string_view key);
    virtual Status RenameSection(std::string_view section, std::string_view newName);
    // "month/day/year,hour:minute": each part present replaces that part of the current local
    // time (seconds 0); a two-digit year not above 96 is 20yy, a later one 19yy. -1 when the
    // result cannot be represented.
    virtual int32_t ParseDateTime(std::string_view text) const;

    // Why the last rewrite failed, naming the file ("KESTREL.INI cannot be rewritten: <cause>",
    // "KESTREL.INI.lock cannot be used: <cause>"); empty when it went through.
    std::string LastFailure();
    // Why the last read of the file failed ("KESTREL.INI cannot be read: <cause>"); empty when it
    // went through.
    std::string ReadFailure();

  private:
    Status ReadLines(std::vector<std::string>& lines);
    template <typename Edit>
    Status Rewrite(Edit edit);

    std::string path_;
    std::recursive_mutex lock_;  // one operation at a time through this object
    std::string failure_;
    std::string readFailure_;
};

}  // namespace kestrel
