#pragma once

#include <cstdint>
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
};

}  // namespace kestrel
