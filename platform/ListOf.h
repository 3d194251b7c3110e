// CListOf<T>: the doubly linked list behind CStringList and CPtrList.
//
// Positions are the list's nodes: adding or removing other elements never invalidates them;
// removing an element invalidates only its own position. After GetNext(pos) has returned an
// element, that element may be removed with RemoveAt (pos already denotes the next one).
//
// Misuse that the classic class leaves undefined (GetHead/RemoveHead on an empty list, a null
// position, FindIndex out of range for GetAt) throws std::out_of_range here.
//
// Thread safety: none; a list shared between threads needs the caller's lock.
#pragma once

#include "platform/CObject.h"
#include "platform/Position.h"

#include <stdexcept>
#include <utility>

template <class T>
class PLATFORM_API CListOf : public CObject {
public:
    explicit CListOf(int blockSize = 10) { (void)blockSize; }
    ~CListOf() override { RemoveAll(); }

    int GetCount() const noexcept { return m_count; }
    int GetSize() const noexcept { return m_count; }
    bool IsEmpty() const noexcept { return m_count == 0; }

    T& GetHead() { return NonEmpty(m_head)->value; }
    const T& GetHead() const { return NonEmpty(m_head)->value; }
    T& GetTail() { return NonEmpty(m_tail)->value; }
    const T& GetTail() const { return NonEmpty(m_tail)->value; }

    POSITION AddHead(const T& value) { return InsertBefore(ToPos(m_head), value); }
    POSITION AddTail(const T& value) { return InsertAfter(ToPos(m_tail), value); }
    // Append or prepend copies of every element of another list (which may be this one).
    void AddTail(const CListOf* other)
    {
        if (!other)
            return;
        Node* last = other->m_tail; // bound first: appending to itself must stop
        for (Node* n = other->m_head; n; n = n->next) {
            AddTail(n->value);
            if (n == last)
                break;
        }
    }
    void AddHead(const CListOf* other)
    {
        if (!other)
            return;
        Node* first = other->m_head;
        for (Node* n = other->m_tail; n; n = n->prev) {
            AddHead(n->value);
            if (n == first)
                break;
        }
    }

    T RemoveHead()
    {
        Node* n = NonEmpty(m_head);
        T value = std::move(n->value);
        Unlink(n);
        return value;
    }
    T RemoveTail()
    {
        Node* n = NonEmpty(m_tail);
        T value = std::move(n->value);
        Unlink(n);
        return value;
    }
    void RemoveAll() noexcept
    {
        while (m_head)
            Unlink(m_head);
    }

    POSITION GetHeadPosition() const noexcept { return ToPos(m_head); }
    POSITION GetTailPosition() const noexcept { return ToPos(m_tail); }

    // Return the element at pos and move pos to the next (previous) one, null after the last.
    T& GetNext(POSITION& pos)
    {
        Node* n = FromPos(pos);
        pos = ToPos(n->next);
        return n->value;
    }
    const T& GetNext(POSITION& pos) const
    {
        Node* n = FromPos(pos);
        pos = ToPos(n->next);
        return n->value;
    }
    T& GetPrev(POSITION& pos)
    {
        Node* n = FromPos(pos);
        pos = ToPos(n->prev);
        return n->value;
    }
    const T& GetPrev(POSITION& pos) const
    {
        Node* n = FromPos(pos);
        pos = ToPos(n->prev);
        return n->value;
    }

    T& GetAt(POSITION pos) { return FromPos(pos)->value; }
    const T& GetAt(POSITION pos) const { return FromPos(pos)->value; }
    void SetAt(POSITION pos, const T& value) { FromPos(pos)->value = value; }
    void RemoveAt(POSITION pos) { Unlink(FromPos(pos)); }

    // A null position inserts at the head (InsertBefore) or the tail (InsertAfter).
    POSITION InsertBefore(POSITION pos, const T& value)
    {
        Node* next = pos ? FromPos(pos) : m_head;
        Node* n = new Node{next ? next->prev : m_tail, next, value};
        Link(n);
        return ToPos(n);
    }
    POSITION InsertAfter(POSITION pos, const T& value)
    {
        Node* prev = pos ? FromPos(pos) : m_tail;
        Node* n = new Node{prev, prev ? prev->next : m_head, value};
        Link(n);
        return ToPos(n);
    }

    // Position of the index-th element (from 0), or null when there is none.
    POSITION FindIndex(int index) const noexcept
    {
        if (index < 0 || index >= m_count)
            return nullptr;
        Node* n = m_head;
        while (index-- > 0)
            n = n->next;
        return ToPos(n);
    }

    // First element equal to value after startAfter (from the head when null), or null.
    POSITION Find(const T& value, POSITION startAfter = nullptr) const
    {
        Node* n = startAfter ? FromPos(startAfter)->next : m_head;
        for (; n; n = n->next)
            if (n->value == value)
                return ToPos(n);
        return nullptr;
    }

private:
    struct Node {
        Node* prev;
        Node* next;
        T value;
    };

    static POSITION ToPos(Node* n) noexcept { return reinterpret_cast<POSITION>(n); }
    static Node* FromPos(POSITION pos)
    {
        if (!pos)
            throw std::out_of_range("list: null position");
        return reinterpret_cast<Node*>(pos);
    }
    static Node* NonEmpty(Node* n)
    {
        if (!n)
            throw std::out_of_range("list: empty");
        return n;
    }

    // n->prev and n->next are already set to its neighbours.
    void Link(Node* n) noexcept
    {
        (n->prev ? n->prev->next : m_head) = n;
        (n->next ? n->next->prev : m_tail) = n;
        ++m_count;
    }
    void Unlink(Node* n) noexcept
    {
        (n->prev ? n->prev->next : m_head) = n->next;
        (n->next ? n->next->prev : m_tail) = n->prev;
        --m_count;
        delete n;
    }

    Node* m_head = nullptr;
    Node* m_tail = nullptr;
    int m_count = 0;
};
