#pragma once

#include <cassert>
#include <cstdint>
#include <new>
#include <vector>

#include "foundation/string.h"

namespace kestrel {

// A row and a column of a grid, ordered by row, then by column.
struct GridCell {
    int32_t row = 0;
    int32_t column = 0;

    GridCell() = default;
    GridCell(int32_t r, int32_t c) : row(r), column(c) {}

    bool operator==(const GridCell& other) const = default;
    bool operator<(const GridCell& other) const {
        return row < other.row || (row == other.row && column < other.column);
    }
    bool operator>(const GridCell& other) const { return other < *this; }
};

// A block of grid cells from `start` to `end`.
struct GridRange {
    GridCell start;
    GridCell end;

    GridRange() = default;
    GridRange(const GridCell& s, const GridCell& e) : start(s), end(e) {}
};

// A singly linked list of plain values with a cached cursor, so that a forward scan by index
// costs one step per call. Not thread-safe: the owner locks.
template <typename T>
class ValueList {
  public:
    ValueList() = default;
    ValueList(const ValueList& other) { AppendAll(other); }
    ValueList& operator=(const ValueList& other) {
        if (this != &other) {
            Clear();
            AppendAll(other);
        }
        return *this;
    }
    ~ValueList() { Clear(); }

    // Appends a copy; the cursor moves to it. 1, or 0 when no node could be made.
    [[nodiscard]] int32_t Append(const T& value) {
        Node* node = new (std::nothrow) Node{value, nullptr};
        if (node == nullptr) {
            return 0;
        }
        (tail_ != nullptr ? tail_->next : head_) = node;
        tail_ = node;
        cursor_ = node;
        cursorIndex_ = count_;
        ++count_;
        return 1;
    }

    void AppendAll(const ValueList& other) {
        for (Node* node = other.head_; node != nullptr; node = node->next) {
            (void)Append(node->value);  // a node that cannot be made is left out
        }
    }

    void Clear() {
        Node* node = head_;
        while (node != nullptr) {
            Node* next = node->next;
            delete node;
            node = next;
        }
        head_ = tail_ = cursor_ = nullptr;
        count_ = 0;
        cursorIndex_ = 0;
    }

    // The value at `index` (below the count); the cursor moves there.
    T& At(uint32_t index) {
        cursor_ = Walk(index, cursor_, cursorIndex_);
        cursorIndex_ = index;
        return cursor_->value;
    }

    uint32_t Count() const { return count_; }

  protected:
    struct Node {
        T value;
        Node* next;
    };

    // The node at `index`, stepping on from `from` (at `fromIndex`) or from the head when the
    // index lies before it.
    Node* Walk(uint32_t index, Node* from, uint32_t fromIndex) const {
        assert(index < count_ && "ValueList index beyond the count");
        if (from == nullptr || index < fromIndex) {
            from = head_;
            fromIndex = 0;
        }
        while (fromIndex < index) {
            from = from->next;
            ++fromIndex;
        }
        return from;
    }

    Node* head_ = nullptr;
    Node* tail_ = nullptr;
    Node* cursor_ = nullptr;
    uint32_t count_ = 0;
    uint32_t cursorIndex_ = 0;
};

class GridRangeList : public ValueList<GridRange> {
  public:
    // As At, on a local cursor: the list's cursor does not move.
    const GridRange& PeekAt(uint32_t index) const {
        return Walk(index, cursor_, cursorIndex_)->value;
    }
};

class StringList : public ValueList<String> {};

class PointerList : public ValueList<void*> {
  public:
    PointerList& operator+=(const PointerList& other) {
        AppendAll(other);
        return *this;
    }

    // As At, on a local cursor: the list's cursor does not move.
    void* ValueAt(uint32_t index) const { return Walk(index, cursor_, cursorIndex_)->value; }

    // The values in order, in one walk (ValueAt from the first to the last walks again for
    // every index before the cursor).
    std::vector<void*> Values() const {
        std::vector<void*> values;
        values.reserve(count_);
        for (Node* node = head_; node != nullptr; node = node->next) {
            values.push_back(node->value);
        }
        return values;
    }

    // 1 and the index of `value`, 0 when absent; the cursor does not move.
    [[nodiscard]] int32_t IndexOf(const void* value, uint32_t& index) const {
        Node* ignored = nullptr;
        return Search(value, index, ignored);
    }

    // As IndexOf, and the cursor moves to the node found.
    [[nodiscard]] int32_t Locate(const void* value, uint32_t& index) {
        Node* found = nullptr;
        if (!Search(value, index, found)) {
            return 0;
        }
        cursor_ = found;
        cursorIndex_ = index;
        return 1;
    }

    // Unlinks the node at `index`; 0 when the index is not below the count.
    [[nodiscard]] int32_t RemoveAt(uint32_t index) {
        if (index >= count_) {
            return 0;
        }
        if (index == 0) {
            Node* old = head_;
            head_ = old->next;
            if (head_ == nullptr) {
                tail_ = nullptr;
            }
            delete old;
            cursor_ = head_;
            cursorIndex_ = 0;
        } else {
            Node* before = Walk(index - 1, cursor_, cursorIndex_);
            Node* old = before->next;
            before->next = old->next;
            if (old == tail_) {
                tail_ = before;
            }
            delete old;
            cursor_ = before;
            cursorIndex_ = index - 1;
        }
        --count_;
        return 1;
    }

  private:
    // Head first, then tail, then the nodes between them from the second on.
    [[nodiscard]] int32_t Search(const void* value, uint32_t& index, Node*& found) const {
        if (count_ == 0) {
            return 0;
        }
        if (head_->value == value) {
            index = 0;
            found = head_;
            return 1;
        }
        if (tail_->value == value) {
            index = count_ - 1;
            found = tail_;
            return 1;
        }
        uint32_t i = 1;
        for (Node* node = head_->next; node != nullptr && node != tail_; node = node->next, ++i) {
            if (node->value == value) {
                index = i;
                found = node;
                return 1;
            }
        }
        return 0;
    }
};

}  // namespace kestrel
