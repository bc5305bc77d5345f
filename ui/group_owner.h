#pragma once

#include "foundation/status.h"

namespace kestrel {

class Message;

// What the owner of a resource dialog answers beyond Observable's single attribute requests:
// group reads and writes. Each sends the message to the server and fills the reply into it (item
// values and statuses, the server's result code); the result is kOk on success.
class GroupOwner {
  public:
    virtual ~GroupOwner() = default;
    virtual Status GetGroup(Message& message) = 0;
    virtual Status SetGroup(Message& message) = 0;
};

}  // namespace kestrel
