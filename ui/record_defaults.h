#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kestrel {

class MessageItem;

// Where a record dialog takes the values its record lacks and writes what the user changed.
class RecordDefaults {
  public:
    virtual ~RecordDefaults() = default;
    [[nodiscard]] virtual int32_t GetAttribute(int32_t code, std::string& buffer) = 0;
    [[nodiscard]] virtual int32_t SetAttribute(int32_t code, const std::string& value) = 0;
    // Non-zero when the record item belongs to the code.
    virtual int32_t MatchesItem(int32_t code, const MessageItem* item) = 0;
    // GetAttribute for a value the record lacks, as a read that may be made off the
    // user-interface thread (it touches nothing of the source's window); empty when the source
    // answers at once.
    using Reader = std::function<int32_t(int32_t code, std::string& buffer)>;
    virtual Reader ReaderAside() { return {}; }
};

}  // namespace kestrel
