#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <type_traits>

#include "foundation/base_object.h"

namespace kestrel {

class ObjectListIterator;

// One link of an ObjectList; the element is not owned.
class ObjectListNode : public BaseObject {
  public:
    explicit ObjectListNode(BaseObject* element) : element_(element) {}

    int32_t ClassId() const override { return class_id::kObjectListNode; }
    // Equal when the element accepts the argument.
    bool IsEqual(const BaseObject* other) const override;

    BaseObject* Element() const { return element_; }
    // The element as the type the list holds (see Elements).
    template <typename T>
    requires std::derived_from<std::remove_const_t<T>, BaseObject> T* ElementAs() const {
        return static_cast<T*>(element_);
    }
    ObjectListNode* Next() const { return next_; }
    ObjectListNode* Previous() const { return previous_; }

  private:
    friend class ObjectList;
    friend class SortedLockedList;
    ObjectListNode* next_ = nullptr;
    ObjectListNode* previous_ = nullptr;
    BaseObject* element_;
};

// A doubly linked list of object pointers. The list owns its nodes, never its elements, except
// through ClearAndDelete. Not thread-safe: the owner locks.
class ObjectList : public BaseObject {
  public:
    ObjectList() = default;
    ObjectList(const ObjectList&) = delete;
    ObjectList& operator=(const ObjectList&) = delete;
    ~ObjectList() override;

    // Same class id, same count, and pairwise equal elements from the heads.
    bool IsEqual(const BaseObject* other) const override;

    // The first node, from the head, whose element `object`'s IsEqual accepts.
    virtual ObjectListNode* FindNode(const BaseObject* object) const;
    virtual void Prepend(BaseObject* object);
    virtual void Append(BaseObject* object);
    // Unlinks the node FindNode gives; true when one was removed. The element stays alive.
    virtual bool Remove(const BaseObject* object);
    // Unlinks the node that holds exactly `object` (never an equal one); true when one was found.
    bool RemoveIdentical(const BaseObject* object);
    // Frees the nodes; the elements stay alive.
    virtual void Clear();
    // Deletes every element and every node.
    virtual void ClearAndDelete();
    virtual int32_t Count() const;
    // A new iterator at the head.
    virtual std::unique_ptr<ObjectListIterator> NewIterator() const;
    virtual BaseObject* First() const;
    virtual BaseObject* Last() const;
    virtual BaseObject* Find(const BaseObject* object) const;

    ObjectListNode* Head() const { return head_; }
    ObjectListNode* Tail() const { return tail_; }

  protected:
    void Unlink(ObjectListNode* node);

    int32_t count_ = 0;
    ObjectListNode* head_ = nullptr;
    ObjectListNode* tail_ = nullptr;
};

// A cursor over an ObjectList. Walks take the count first and call Step that many times.
class ObjectListIterator {
  public:
    explicit ObjectListIterator(const ObjectList* list) : list_(list), current_(list->Head()) {}
    virtual ~ObjectListIterator() = default;

    // The element of the current node, null when there is none.
    virtual BaseObject* Current() const;
    // Moves on and returns the new current element; at the last node returns null and stays.
    virtual BaseObject* Next();
    // Returns the current element, then moves on unless this is the last node.
    virtual BaseObject* Step();
    // Back to the head.
    virtual void Reset();

  private:
    const ObjectList* list_;
    ObjectListNode* current_;
};

// The elements of a list whose elements are all T (or of classes derived from it), from the
// head, for a range-for:
//     for (const MessageItem* item : Elements<const MessageItem>(message.Items())) ...
// The walk reads each node's successor after the loop body: a body that takes the current
// element out of the list must not go on walking.
template <typename T>
requires std::derived_from<std::remove_const_t<T>, BaseObject>
class ElementView {
  public:
    class Iterator {
      public:
        using iterator_concept = std::forward_iterator_tag;
        using value_type = T*;
        using difference_type = std::ptrdiff_t;

        Iterator() = default;
        explicit Iterator(ObjectListNode* node) : node_(node) {}
        T* operator*() const { return node_->ElementAs<T>(); }
        Iterator& operator++() {
            node_ = node_->Next();
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const Iterator& other) const = default;

      private:
        ObjectListNode* node_ = nullptr;
    };
    static_assert(std::forward_iterator<Iterator>);

    explicit ElementView(const ObjectList& list) : head_(list.Head()) {}
    Iterator begin() const { return Iterator(head_); }
    Iterator end() const { return Iterator(); }

  private:
    ObjectListNode* head_;
};

template <typename T>
ElementView<T> Elements(const ObjectList& list) {
    return ElementView<T>(list);
}

// An ObjectList that owns its elements: destroying it deletes them. For lists handed to a
// caller together with their elements (sections read from a file, for example).
class OwnedObjectList : public ObjectList {
  public:
    ~OwnedObjectList() override { ClearAndDelete(); }
};

}  // namespace kestrel
