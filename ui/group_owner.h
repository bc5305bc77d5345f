#pragma once

#include <cstdint>

namespace kestrel {

class Message;

// What the owner of a resource dialog answers beyond Observable's single attribute requests:
// group reads and writes. Each sends the message to the server and fills the reply into it (item
// values and statuses, the server's result code); the result is 0 on success.
class GroupOwner {
  public:
    virtual ~GroupOwner() = default;
    [[nodiscard]] virtual int32_t GetGroup(Message& message) = 0;
    [[nodiscard]] virtual int32_t SetGroup(Message& message) = 0;
};

}  // namespace kestrel
