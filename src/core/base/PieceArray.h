#pragma once

#include "base/RecordMemory.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>

namespace kolvi {

// A growable array of plain values (copied byte for byte) held in a piece
// of record memory: in bulk memory when filled once at its final size (a
// record read at start-up), else on the heap. A copy holds its own heap
// memory of the exact size.
template <class T>
class PieceArray {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    PieceArray() = default;
    PieceArray(const PieceArray &other) { assign(other.data(), other.size()); }
    PieceArray &operator=(const PieceArray &other)
    {
        if (this != &other) {
            PieceArray copy(other);
            swap(copy);
        }
        return *this;
    }
    PieceArray(PieceArray &&other) noexcept { swap(other); }
    PieceArray &operator=(PieceArray &&other) noexcept
    {
        PieceArray moved(std::move(other));
        swap(moved);
        return *this;
    }

    // Exactly `count` values, not yet written, in bulk memory (what it held
    // before is dropped).
    void allocateBulk(std::size_t count)
    {
        RecordMemory::Piece piece = RecordMemory::bulk(count * sizeof(T));
        m_data = reinterpret_cast<T *>(piece.data);
        m_owner = std::move(piece.owner);
        m_size = count;
        m_capacity = count;
    }

    T *data() { return m_data; }
    const T *data() const { return m_data; }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    std::size_t capacity() const { return m_capacity; }
    T &operator[](std::size_t index) { return m_data[index]; }
    const T &operator[](std::size_t index) const { return m_data[index]; }
    const T &back() const { return m_data[m_size - 1]; }

    void reserve(std::size_t count)
    {
        if (count > m_capacity)
            reallocate(count);
    }
    void append(const T *values, std::size_t count)
    {
        if (m_size + count > m_capacity)
            reallocate(std::max(m_size + count, m_capacity * 2));
        if (count)
            std::memcpy(static_cast<void *>(m_data + m_size), values, count * sizeof(T));
        m_size += count;
    }
    void push_back(const T &value) { append(&value, 1); }
    void shrinkToFit()
    {
        if (m_capacity > m_size)
            reallocate(m_size);
    }

private:
    void assign(const T *values, std::size_t count)
    {
        m_data = nullptr;
        m_size = 0;
        m_capacity = 0;
        m_owner.reset();
        if (count)
            append(values, count);
    }

    void reallocate(std::size_t capacity)
    {
        RecordMemory::Piece piece = RecordMemory::heap(capacity * sizeof(T));
        if (m_size)
            std::memcpy(piece.data, static_cast<const void *>(m_data), m_size * sizeof(T));
        m_data = reinterpret_cast<T *>(piece.data);
        m_owner = std::move(piece.owner);
        m_capacity = capacity;
    }

    void swap(PieceArray &other) noexcept
    {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
        std::swap(m_owner, other.m_owner);
    }

    T *m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
    std::shared_ptr<void> m_owner;
};

} // namespace kolvi
