#pragma once

#include <memory>

#include "foundation/mutex.h"
#include "foundation/object_list.h"
#include "foundation/status.h"

namespace kestrel {

class TimerEntry;

// An ObjectList whose operations are each atomic under its own re-entrant Mutex. Walks that
// span several operations hold Lock/Unlock around them. FindNode, Last and IsEqual run
// without the lock: callers that need them consistent hold the lock. An operation that cannot
// take the lock does nothing: Remove gives false, Count 0, and the pointers null.
class LockedList : public ObjectList {
  public:
    LockedList();
    ~LockedList() override;

    void Prepend(BaseObject* object) override;
    void Append(BaseObject* object) override;
    bool Remove(const BaseObject* object) override;
    void Clear() override;
    void ClearAndDelete() override;
    int32_t Count() const override;
    std::unique_ptr<ObjectListIterator> NewIterator() const override;
    BaseObject* First() const override;
    BaseObject* Find(const BaseObject* object) const override;

    // 0, or the Mutex's failure.
    Status Lock() const;
    Status Unlock() const;

  protected:
    std::unique_ptr<Mutex> mutex_;
};

// The timer queue: entries in due order, earliest first; entries due at the same time are
// ordered newest first.
class SortedLockedList : public LockedList {
  public:
    // Does nothing: the order is the list's own.
    void Prepend(BaseObject* object) override;
    // Links the entry in front of the first element that is not earlier than it.
    virtual void Insert(TimerEntry* entry);
};

}  // namespace kestrel
