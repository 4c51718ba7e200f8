#pragma once

#include <QList>

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <utility>

namespace kolvi {

// A list of records kept in one of two forms: a plain QList, or a compact
// block that stores the records' fields side by side and their texts in one
// shared UTF-8 buffer. The library holds every transcript in memory, and a
// transcript is read far more often than it is changed, so lists read from
// disk are compact: a turn then takes the bytes of its fields and words,
// without an object and an allocation for each of its texts.
//
// Reading is the same in both forms and gives records by value (a record is
// made from the block when read). Changing an element in place (the
// non-const operator[], first(), last(), begin() and end()) turns the list
// into its plain form first, so that the reference it returns is a real one;
// squeeze() makes it compact again. Appending keeps a compact list compact.
// Copies share the block, which is never changed while shared.
//
// Block is the compact form of one record type:
//   qsizetype size() const;
//   T at(qsizetype index) const;
//   bool append(const T &record);   // false, and nothing changed, when the
//                                   // record cannot be kept compact
//   static std::shared_ptr<Block> make(const QList<T> &records); // or null
// and it is copyable.
template <class T, class Block>
class CompactList {
public:
    using value_type = T;
    using size_type = qsizetype;
    using difference_type = qsizetype;

    // Reads records by value.
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = T;
        using difference_type = qsizetype;
        using reference = T;
        using pointer = void;

        const_iterator() = default;
        const_iterator(const CompactList *list, qsizetype index)
            : m_list(list)
            , m_index(index)
        {
        }

        T operator*() const { return m_list->at(m_index); }
        T operator[](qsizetype n) const { return m_list->at(m_index + n); }
        qsizetype index() const { return m_index; }

        const_iterator &operator++() { ++m_index; return *this; }
        const_iterator operator++(int) { const_iterator was = *this; ++m_index; return was; }
        const_iterator &operator--() { --m_index; return *this; }
        const_iterator operator--(int) { const_iterator was = *this; --m_index; return was; }
        const_iterator &operator+=(qsizetype n) { m_index += n; return *this; }
        const_iterator &operator-=(qsizetype n) { m_index -= n; return *this; }
        friend const_iterator operator+(const_iterator it, qsizetype n) { return it += n; }
        friend const_iterator operator+(qsizetype n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, qsizetype n) { return it -= n; }
        friend qsizetype operator-(const const_iterator &a, const const_iterator &b) { return a.m_index - b.m_index; }
        friend bool operator==(const const_iterator &a, const const_iterator &b) { return a.m_index == b.m_index; }
        friend auto operator<=>(const const_iterator &a, const const_iterator &b) { return a.m_index <=> b.m_index; }

    private:
        const CompactList *m_list = nullptr;
        qsizetype m_index = 0;
    };
    using iterator = typename QList<T>::iterator;

    CompactList() = default;
    CompactList(QList<T> records)
        : m_list(std::move(records))
    {
    }
    CompactList(std::initializer_list<T> records)
        : m_list(records)
    {
    }
    CompactList &operator=(QList<T> records)
    {
        m_block.reset();
        m_list = std::move(records);
        return *this;
    }
    CompactList &operator=(std::initializer_list<T> records) { return *this = QList<T>(records); }

    qsizetype size() const { return m_block ? m_block->size() : m_list.size(); }
    qsizetype count() const { return size(); }
    qsizetype length() const { return size(); }
    bool isEmpty() const { return size() == 0; }
    bool empty() const { return isEmpty(); }

    T at(qsizetype index) const { return m_block ? m_block->at(index) : m_list.at(index); }
    T operator[](qsizetype index) const { return at(index); }
    T constFirst() const { return at(0); }
    T constLast() const { return at(size() - 1); }
    T first() const { return constFirst(); }
    T last() const { return constLast(); }

    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size()); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    const_iterator constBegin() const { return begin(); }
    const_iterator constEnd() const { return end(); }

    // In-place access: the list becomes plain.
    T &operator[](qsizetype index) { return plain()[index]; }
    T &first() { return plain().first(); }
    T &last() { return plain().last(); }
    iterator begin() { return plain().begin(); }
    iterator end() { return plain().end(); }

    void append(const T &record)
    {
        if (m_block) {
            if (m_block.use_count() > 1)
                m_block = std::make_shared<Block>(*m_block);
            if (m_block->append(record))
                return;
            expand();
        }
        m_list.append(record);
    }
    void append(const QList<T> &records)
    {
        for (const T &record : records)
            append(record);
    }
    void append(const CompactList &records)
    {
        for (qsizetype i = 0, n = records.size(); i < n; ++i)
            append(records.at(i));
    }
    void prepend(const T &record) { plain().prepend(record); }
    void insert(qsizetype index, const T &record) { plain().insert(index, record); }
    void replace(qsizetype index, const T &record) { plain().replace(index, record); }
    void removeAt(qsizetype index) { plain().removeAt(index); }
    void removeFirst() { plain().removeFirst(); }
    void removeLast() { plain().removeLast(); }
    void reserve(qsizetype count)
    {
        if (!m_block)
            m_list.reserve(count);
    }
    void clear()
    {
        m_block.reset();
        m_list.clear();
    }

    // The records from `position` on, `count` of them (all when negative).
    QList<T> mid(qsizetype position, qsizetype count = -1) const
    {
        const qsizetype total = size();
        const qsizetype from = std::clamp<qsizetype>(position, 0, total);
        const qsizetype to = count < 0 ? total : std::clamp<qsizetype>(from + count, from, total);
        QList<T> records;
        records.reserve(to - from);
        for (qsizetype i = from; i < to; ++i)
            records.append(at(i));
        return records;
    }

    QList<T> toList() const
    {
        if (!m_block)
            return m_list;
        return mid(0);
    }
    operator QList<T>() const { return toList(); }

    // Whether the records are kept in the compact form.
    bool isCompact() const { return m_block != nullptr; }

    // Keeps the records in the compact form, when they all can be.
    void squeeze()
    {
        if (m_block || m_list.isEmpty())
            return;
        if (std::shared_ptr<Block> block = Block::make(m_list)) {
            m_block = std::move(block);
            m_list = QList<T>();
        }
    }

    friend bool operator==(const CompactList &a, const CompactList &b)
    {
        return (a.m_block && a.m_block == b.m_block) || sameRecords(a, b);
    }
    // Against a plain list of records (either way round).
    friend bool operator==(const CompactList &a, const QList<T> &b) { return sameRecords(a, b); }

protected:
    QList<T> &plain()
    {
        if (m_block)
            expand();
        return m_list;
    }

    void expand()
    {
        QList<T> records = mid(0);
        m_block.reset();
        m_list = std::move(records);
    }

    // The compact form, for the derived list's own readers.
    const Block *block() const { return m_block.get(); }
    std::shared_ptr<const Block> sharedBlock() const { return m_block; }
    const QList<T> &plainList() const { return m_list; }
    void setBlock(std::shared_ptr<Block> block)
    {
        m_block = std::move(block);
        m_list = QList<T>();
    }

private:
    template <class Other>
    static bool sameRecords(const CompactList &a, const Other &b)
    {
        const qsizetype n = a.size();
        if (n != b.size())
            return false;
        for (qsizetype i = 0; i < n; ++i) {
            if (!(a.at(i) == b.at(i)))
                return false;
        }
        return true;
    }

    std::shared_ptr<Block> m_block;
    QList<T> m_list;
};

} // namespace kolvi
