#include "foundation/locked_list.h"

#include "foundation/timer_entry.h"

namespace kestrel {

namespace {

class Held {
  public:
    // Fails only for a mutex never made or left by a dead owner.
    explicit Held(const LockedList& list) : list_(list) { (void)list_.Lock(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() { (void)list_.Unlock(); }  // the holder's release cannot fail

  private:
    const LockedList& list_;
};

}  // namespace

LockedList::LockedList() : mutex_(std::make_unique<Mutex>()) {}

LockedList::~LockedList() {
    Held held(*this);
    ObjectList::Clear();
}

int32_t LockedList::Lock() const {
    return mutex_->Lock();
}
int32_t LockedList::Unlock() const {
    return mutex_->Release();
}

void LockedList::Prepend(BaseObject* object) {
    Held held(*this);
    ObjectList::Prepend(object);
}

void LockedList::Append(BaseObject* object) {
    Held held(*this);
    ObjectList::Append(object);
}

bool LockedList::Remove(const BaseObject* object) {
    Held held(*this);
    return ObjectList::Remove(object);
}

void LockedList::Clear() {
    Held held(*this);
    ObjectList::Clear();
}

void LockedList::ClearAndDelete() {
    Held held(*this);
    ObjectList::ClearAndDelete();
}

int32_t LockedList::Count() const {
    Held held(*this);
    return ObjectList::Count();
}

ObjectListIterator* LockedList::NewIterator() const {
    Held held(*this);
    return ObjectList::NewIterator();
}

BaseObject* LockedList::First() const {
    Held held(*this);
    return ObjectList::First();
}

BaseObject* LockedList::Find(const BaseObject* object) const {
    Held held(*this);
    return ObjectList::Find(object);
}

void SortedLockedList::Prepend(BaseObject*) {}

void SortedLockedList::Insert(TimerEntry* entry) {
    if (entry == nullptr) {
        return;
    }
    Held held(*this);
    ObjectListNode* before = head_;
    while (before != nullptr) {
        auto* element = static_cast<TimerEntry*>(before->Element());
        if (!element->IsEarlierThan(entry)) {
            break;
        }
        before = before->next_;
    }
    if (before == nullptr) {
        ObjectList::Append(entry);
        return;
    }
    auto* node = new ObjectListNode(entry);
    node->next_ = before;
    node->previous_ = before->previous_;
    (before->previous_ != nullptr ? before->previous_->next_ : head_) = node;
    before->previous_ = node;
    ++count_;
}

}  // namespace kestrel
