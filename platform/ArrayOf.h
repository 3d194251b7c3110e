// CArrayOf<T>: the growable array behind CStringArray, CDWordArray, CPtrArray and CByteArray.
//
// Elements are contiguous (GetData); growing fills new elements with T() (zero for numbers and
// pointers, empty for texts). Indexes outside the array throw std::out_of_range where the
// classic class would corrupt memory; SetAtGrow and InsertAt grow the array instead.
// Pointers and references into the array are invalidated by any call that changes its size.
//
// Thread safety: none; an array shared between threads needs the caller's lock.
#pragma once

#include "platform/CObject.h"

#include <stdexcept>
#include <utility>
#include <vector>

template <class T>
class PLATFORM_API CArrayOf : public CObject {
public:
    CArrayOf() = default;

    int GetSize() const noexcept { return static_cast<int>(m_data.size()); }
    int GetCount() const noexcept { return static_cast<int>(m_data.size()); }
    int GetUpperBound() const noexcept { return GetSize() - 1; }
    bool IsEmpty() const noexcept { return m_data.empty(); }

    // growBy is accepted for compatibility; growth is amortised anyway.
    void SetSize(int newSize, int growBy = -1)
    {
        (void)growBy;
        if (newSize < 0)
            throw std::out_of_range("array: negative size");
        m_data.resize(static_cast<size_t>(newSize));
    }
    void FreeExtra() { m_data.shrink_to_fit(); }
    void RemoveAll() noexcept { m_data.clear(); }

    const T& GetAt(int index) const { return m_data[Checked(index)]; }
    void SetAt(int index, const T& value) { m_data[Checked(index)] = value; }
    T& ElementAt(int index) { return m_data[Checked(index)]; }
    const T& ElementAt(int index) const { return m_data[Checked(index)]; }
    T& operator[](int index) { return m_data[Checked(index)]; }
    const T& operator[](int index) const { return m_data[Checked(index)]; }
    T* GetData() noexcept { return m_data.data(); }
    const T* GetData() const noexcept { return m_data.data(); }

    // Grows the array (filling with T()) when index is at or beyond its end.
    void SetAtGrow(int index, const T& value)
    {
        if (index < 0)
            throw std::out_of_range("array: negative index");
        T copy(value); // value may refer to an element of this array
        if (static_cast<size_t>(index) >= m_data.size())
            m_data.resize(static_cast<size_t>(index) + 1);
        m_data[static_cast<size_t>(index)] = std::move(copy);
    }
    int Add(const T& value)
    {
        m_data.push_back(value);
        return GetUpperBound();
    }
    int Append(const CArrayOf& other)
    {
        int first = GetSize();
        if (&other == this) {
            std::vector<T> copy(m_data);
            m_data.insert(m_data.end(), copy.begin(), copy.end());
        } else {
            m_data.insert(m_data.end(), other.m_data.begin(), other.m_data.end());
        }
        return first;
    }
    void Copy(const CArrayOf& other)
    {
        if (&other != this)
            m_data = other.m_data;
    }

    // Inserts count copies at index; an index beyond the end grows the array up to it first.
    void InsertAt(int index, const T& value, int count = 1)
    {
        if (index < 0 || count < 0)
            throw std::out_of_range("array: negative index or count");
        T copy(value); // value may refer to an element of this array
        if (static_cast<size_t>(index) > m_data.size())
            m_data.resize(static_cast<size_t>(index));
        m_data.insert(m_data.begin() + index, static_cast<size_t>(count), copy);
    }
    void RemoveAt(int index, int count = 1)
    {
        if (index < 0 || count < 0 || static_cast<size_t>(index) + static_cast<size_t>(count) > m_data.size())
            throw std::out_of_range("array: RemoveAt out of range");
        m_data.erase(m_data.begin() + index, m_data.begin() + index + count);
    }

private:
    size_t Checked(int index) const
    {
        if (index < 0 || static_cast<size_t>(index) >= m_data.size())
            throw std::out_of_range("array: index out of range");
        return static_cast<size_t>(index);
    }

    std::vector<T> m_data;
};
