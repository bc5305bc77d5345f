/*
 * Implements a doubly linked list of object pointers and the cursor that walks it. Prepend, Append
 * and Unlink keep head_, tail_ and count_ in step, with both ends null exactly when the list is
 * empty. Searches go through FindNode and use the objects' own IsEqual, while RemoveIdentical
 * compares addresses.
 */
#include "foundation/object_list.h"

namespace kestrel {

bool ObjectListNode::IsEqual(const BaseObject* other) const {
    return element_ != nullptr && element_->IsEqual(other);
}

ObjectList::~ObjectList() {
    // Frees nodes only. A derived list that owns its elements must delete them in its own
    // destructor, which runs before this one.
    ObjectList::Clear();
}

bool ObjectList::IsEqual(const BaseObject* other) const {
    if (other == this) {
        return true;
    }
    if (other == nullptr || other->ClassId() != ClassId()) {
        return false;
    }
    auto* list = static_cast<const ObjectList*>(other);
    if (list->Count() != Count()) {
        return false;
    }
    for (ObjectListNode *mine = head_, *theirs = list->head_; mine != nullptr && theirs != nullptr;
         mine = mine->next_, theirs = theirs->next_) {
        // The other list's element is asked, and a null one there makes the lists differ even if
        // ours is null too.
        if (theirs->element_ == nullptr || !theirs->element_->IsEqual(mine->element_)) {
            return false;
        }
    }
    return true;
}

ObjectListNode* ObjectList::FindNode(const BaseObject* object) const {
    if (object == nullptr) {
        return nullptr;
    }
    for (ObjectListNode* node = head_; node != nullptr; node = node->next_) {
        // The object searched for decides, not the element, which matters where IsEqual is not
        // symmetric.
        if (object->IsEqual(node->element_)) {
            return node;
        }
    }
    return nullptr;
}

void ObjectList::Prepend(BaseObject* object) {
    auto* node = new ObjectListNode(object);
    node->next_ = head_;
    if (head_ != nullptr) {
        head_->previous_ = node;
    } else {
        tail_ = node;
    }
    head_ = node;
    ++count_;
}

void ObjectList::Append(BaseObject* object) {
    auto* node = new ObjectListNode(object);
    node->previous_ = tail_;
    if (tail_ != nullptr) {
        tail_->next_ = node;
    } else {
        head_ = node;
    }
    tail_ = node;
    ++count_;
}

// A missing neighbour means the node is at that end, so head_ or tail_ moves instead. Unlinking A
// from A, B makes B the head with no predecessor; unlinking the sole node leaves both ends null.
// The node must belong to this list.
void ObjectList::Unlink(ObjectListNode* node) {
    (node->previous_ != nullptr ? node->previous_->next_ : head_) = node->next_;
    (node->next_ != nullptr ? node->next_->previous_ : tail_) = node->previous_;
    delete node;
    --count_;
}

bool ObjectList::Remove(const BaseObject* object) {
    ObjectListNode* node = FindNode(object);
    if (node == nullptr) {
        return false;
    }
    Unlink(node);
    return true;
}

bool ObjectList::RemoveIdentical(const BaseObject* object) {
    for (ObjectListNode* node = head_; node != nullptr; node = node->next_) {
        if (node->element_ == object) {
            Unlink(node);
            return true;
        }
    }
    return false;
}

void ObjectList::Clear() {
    ObjectListNode* node = head_;
    while (node != nullptr) {
        // Read before the delete, since the link lies inside the node.
        ObjectListNode* next = node->next_;
        delete node;
        node = next;
    }
    head_ = tail_ = nullptr;
    count_ = 0;
}

void ObjectList::ClearAndDelete() {
    // Detach first: an element's destructor may look at the list it was in.
    ObjectListNode* node = head_;
    head_ = tail_ = nullptr;
    count_ = 0;
    while (node != nullptr) {
        ObjectListNode* next = node->next_;
        delete node->element_;
        delete node;
        node = next;
    }
}

int32_t ObjectList::Count() const {
    return count_;
}

std::unique_ptr<ObjectListIterator> ObjectList::NewIterator() const {
    return std::make_unique<ObjectListIterator>(this);
}

BaseObject* ObjectList::First() const {
    return head_ != nullptr ? head_->element_ : nullptr;
}

BaseObject* ObjectList::Last() const {
    return tail_ != nullptr ? tail_->element_ : nullptr;
}

BaseObject* ObjectList::Find(const BaseObject* object) const {
    ObjectListNode* node = FindNode(object);
    return node != nullptr ? node->element_ : nullptr;
}

BaseObject* ObjectListIterator::Current() const {
    return current_ != nullptr ? current_->Element() : nullptr;
}

BaseObject* ObjectListIterator::Next() {
    if (current_ == nullptr || current_->Next() == nullptr) {
        return nullptr;
    }
    current_ = current_->Next();
    return current_->Element();
}

BaseObject* ObjectListIterator::Step() {
    if (current_ == nullptr) {
        return nullptr;
    }
    BaseObject* element = current_->Element();
    // The cursor stays on the last node, so over A, B repeated steps give A, B, B. The end cannot
    // be seen from the result, hence the count taken beforehand.
    if (current_->Next() != nullptr) {
        current_ = current_->Next();
    }
    return element;
}

void ObjectListIterator::Reset() {
    // Reads the head anew: an iterator made on an empty list sees elements appended later only
    // after this.
    current_ = list_->Head();
}

}  // namespace kestrel
