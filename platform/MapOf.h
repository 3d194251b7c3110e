// CMapOf<V>: the text-keyed map behind CMapStringToString and CMapStringToPtr.
//
// Keys are compared exactly (byte-wise, case-sensitive). Iteration order is insertion order:
// GetStartPosition/GetNextAssoc visit every key once, oldest first; replacing a value keeps the
// key's place, removing and re-adding a key moves it to the end. The order is stable as long as
// the map is not changed.
//
// Changing the map while iterating: after GetNextAssoc(pos, ...) has returned a key, removing
// that key (or any key already visited) is safe; keys added during an iteration are visited by
// it. Removing the key that pos denotes invalidates pos.
//
// operator[] creates a missing key with an empty value (V(): empty text, null pointer).
// References returned by operator[] stay valid until that key is removed.
//
// Thread safety: none; a map shared between threads needs the caller's lock.
#pragma once

#include "platform/CObject.h"
#include "platform/CString.h"
#include "platform/Position.h"

#include <stdexcept>
#include <string_view>
#include <unordered_map>

template <class V>
class PLATFORM_API CMapOf : public CObject {
public:
    explicit CMapOf(int blockSize = 10) { (void)blockSize; }
    ~CMapOf() override { RemoveAll(); }

    int GetCount() const noexcept { return static_cast<int>(m_index.size()); }
    int GetSize() const noexcept { return static_cast<int>(m_index.size()); }
    bool IsEmpty() const noexcept { return m_index.empty(); }

    V& operator[](const CString& key)
    {
        if (Node* n = FindNode(key))
            return n->value;
        return Append(key, V())->value;
    }

    BOOL Lookup(const CString& key, V& value) const
    {
        Node* n = FindNode(key);
        if (!n)
            return FALSE;
        value = n->value;
        return TRUE;
    }

    // Pointer to the stored value, or null; for callers that must not create the key.
    const V* PLookup(const CString& key) const
    {
        Node* n = FindNode(key);
        return n ? &n->value : nullptr;
    }

    void SetAt(const CString& key, const V& value) { (*this)[key] = value; }

    BOOL RemoveKey(const CString& key)
    {
        auto it = m_index.find(key.View());
        if (it == m_index.end())
            return FALSE;
        Node* n = it->second;
        m_index.erase(it);
        Unlink(n);
        return TRUE;
    }

    void RemoveAll() noexcept
    {
        m_index.clear();
        while (m_head)
            Unlink(m_head);
    }

    // Null for an empty map.
    POSITION GetStartPosition() const noexcept { return reinterpret_cast<POSITION>(m_head); }

    // Returns the entry at pos and moves pos to the next entry, null after the last.
    void GetNextAssoc(POSITION& pos, CString& key, V& value) const
    {
        if (!pos)
            throw std::out_of_range("map: null position");
        Node* n = reinterpret_cast<Node*>(pos);
        pos = reinterpret_cast<POSITION>(n->next);
        key = n->key;
        value = n->value;
    }

private:
    struct Node {
        Node* prev;
        Node* next;
        const CString key;
        V value;
    };

    Node* FindNode(const CString& key) const
    {
        auto it = m_index.find(key.View());
        return it == m_index.end() ? nullptr : it->second;
    }

    Node* Append(const CString& key, const V& value)
    {
        Node* n = new Node{m_tail, nullptr, key, value};
        try {
            // The index views the node's own key, which never moves or changes.
            m_index.emplace(n->key.View(), n);
        } catch (...) {
            delete n;
            throw;
        }
        (m_tail ? m_tail->next : m_head) = n;
        m_tail = n;
        return n;
    }

    void Unlink(Node* n) noexcept
    {
        (n->prev ? n->prev->next : m_head) = n->next;
        (n->next ? n->next->prev : m_tail) = n->prev;
        delete n;
    }

    Node* m_head = nullptr;
    Node* m_tail = nullptr;
    std::unordered_map<std::string_view, Node*> m_index;
};
