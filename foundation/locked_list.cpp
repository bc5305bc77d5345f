/*
 * Puts a mutex around the operations of ObjectList and adds a list that keeps timer entries in
 * order. An operation takes the lock for its own scope, then calls the ObjectList version by
 * qualified name.
 */
#include "foundation/locked_list.h"

#include "foundation/timer_entry.h"

namespace kestrel {

LockedList::LockedList() : mutex_(std::make_unique<Mutex>()) {}

LockedList::~LockedList() {
    // The guard releases at the end of this body, before the member mutex_ is destroyed.
    MutexLock held(*mutex_);
    if (held.Held()) {
        ObjectList::Clear();  // else ~ObjectList frees the nodes
    }
}

Status LockedList::Lock() const {
    return mutex_->Lock();
}
Status LockedList::Unlock() const {
    return mutex_->Release();
}

void LockedList::Prepend(BaseObject* object) {
    MutexLock held(*mutex_);
    if (held.Held()) {
        ObjectList::Prepend(object);
    }
}

void LockedList::Append(BaseObject* object) {
    MutexLock held(*mutex_);
    if (held.Held()) {
        ObjectList::Append(object);
    }
}

bool LockedList::Remove(const BaseObject* object) {
    MutexLock held(*mutex_);
    return held.Held() && ObjectList::Remove(object);
}

void LockedList::Clear() {
    MutexLock held(*mutex_);
    if (held.Held()) {
        ObjectList::Clear();
    }
}

void LockedList::ClearAndDelete() {
    MutexLock held(*mutex_);
    if (held.Held()) {
        ObjectList::ClearAndDelete();
    }
}

int32_t LockedList::Count() const {
    MutexLock held(*mutex_);
    // A count of 0 can mean an empty list or a lock that was not obtained.
    return held.Held() ? ObjectList::Count() : 0;
}

std::unique_ptr<ObjectListIterator> LockedList::NewIterator() const {
    MutexLock held(*mutex_);
    // The lock is released on return, so it does not cover the walk made with the iterator.
    return held.Held() ? ObjectList::NewIterator() : nullptr;
}

BaseObject* LockedList::First() const {
    MutexLock held(*mutex_);
    return held.Held() ? ObjectList::First() : nullptr;
}

BaseObject* LockedList::Find(const BaseObject* object) const {
    MutexLock held(*mutex_);
    return held.Held() ? ObjectList::Find(object) : nullptr;
}

void SortedLockedList::Prepend(BaseObject*) {}

void SortedLockedList::Insert(TimerEntry* entry) {
    if (entry == nullptr) {
        return;
    }
    MutexLock held(*mutex_);
    if (!held.Held()) {
        return;
    }
    ObjectListNode* before = head_;
    while (before != nullptr) {
        // With entries due at 10, 20 and 20, a new 20 stops at the first 20 and goes before it; a
        // 30 passes them all and is appended.
        if (!before->ElementAs<TimerEntry>()->IsEarlierThan(entry)) {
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
    // Must come after the lines above, which still read the old predecessor through this pointer.
    // The count is raised by hand because this path bypasses Append.
    before->previous_ = node;
    ++count_;
}

}  // namespace kestrel
