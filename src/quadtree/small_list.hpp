#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <vector>

// A growable list of trivially copyable values that keeps up to N of them inside the record and
// moves to the heap beyond that. Quadtree cells hold several such short lists (one entry per
// layer, mostly one or two layers), so a level of cells needs no allocation per cell. The
// interface is the part of std::vector the cells use; indexing checks its bounds like the
// library's assertions do. Sizes are std::size_t: the grid layers of a top cell hold
// (2^depth + 1)^2 entries, more than 2^32 on deep grids.
//
// The record is the inline storage and one size word. Once the list has outgrown the inline
// storage, that storage holds a pointer to a heap block that starts with its capacity, and the
// top bit of the size word is set.
template <typename T, std::size_t N> struct SmallList
{
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    static_assert(N > 0);
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

    using value_type = T;
    using size_type = std::size_t;
    using iterator = T*;
    using const_iterator = const T*;
    using reference = T&;
    using const_reference = const T&;

    SmallList() = default;
    SmallList(std::initializer_list<T> values) { assign(values.begin(), values.end()); }
    SmallList(const std::vector<T>& values) { assign(values.begin(), values.end()); }
    SmallList(const SmallList& other) { assign(other.begin(), other.end()); }
    SmallList(SmallList&& other) noexcept { take(other); }
    ~SmallList() { release(); }

    SmallList& operator=(const SmallList& other)
    {
        if (this != &other)
            assign(other.begin(), other.end());
        return *this;
    }
    SmallList& operator=(SmallList&& other) noexcept
    {
        if (this != &other)
        {
            release();
            take(other);
        }
        return *this;
    }
    SmallList& operator=(std::initializer_list<T> values)
    {
        assign(values.begin(), values.end());
        return *this;
    }
    SmallList& operator=(const std::vector<T>& values)
    {
        assign(values.begin(), values.end());
        return *this;
    }

    // A copy as a std::vector, for code that takes one.
    operator std::vector<T>() const { return std::vector<T>(begin(), end()); }

    std::size_t size() const { return word & ~kOnHeap; }
    bool empty() const { return size() == 0; }
    std::size_t capacity() const { return onHeap() ? heapRoom() : N; }
    // The largest count whose heap block size a std::size_t can express.
    static constexpr std::size_t max_size() { return (kOnHeap - 1 - kHeader) / sizeof(T); }
    // Values held inside the record, and the bytes of the heap block that holds `count` of them
    // once the list has moved to the heap (for estimates of a list's memory).
    static constexpr std::size_t kInlineCount = N;
    static constexpr std::size_t heapBlockBytes(std::size_t count)
    {
        return kHeader + count * sizeof(T);
    }

    T* data() { return onHeap() ? heapData() : localData(); }
    const T* data() const { return onHeap() ? heapData() : localData(); }
    T* begin() { return data(); }
    T* end() { return data() + size(); }
    const T* begin() const { return data(); }
    const T* end() const { return data() + size(); }

    T& operator[](std::size_t i)
    {
        check(i);
        return data()[i];
    }
    const T& operator[](std::size_t i) const
    {
        check(i);
        return data()[i];
    }
    T& at(std::size_t i)
    {
        if (i >= size())
            throw std::out_of_range("SmallList::at");
        return data()[i];
    }
    const T& at(std::size_t i) const
    {
        if (i >= size())
            throw std::out_of_range("SmallList::at");
        return data()[i];
    }
    T& back() { return (*this)[size() - 1]; }
    const T& back() const { return (*this)[size() - 1]; }

    void clear() { setSize(0); }
    void reserve(std::size_t wanted)
    {
        if (wanted > capacity())
            grow(wanted);
    }
    void resize(std::size_t wanted) { resize(wanted, T{}); }
    void resize(std::size_t wanted, const T& value)
    {
        const T copy = value; // `value` may live in this list
        reserve(wanted);
        T* items = data();
        for (std::size_t i = size(); i < wanted; ++i)
            new (items + i) T(copy);
        setSize(wanted);
    }
    void assign(std::size_t wanted, const T& value)
    {
        setSize(0);
        resize(wanted, value);
    }
    template <std::input_iterator Iterator> void assign(Iterator first, Iterator last)
    {
        const auto wanted = static_cast<std::size_t>(std::distance(first, last));
        setSize(0);
        reserve(wanted);
        T* items = data();
        for (std::size_t i = 0; first != last; ++first, ++i)
            new (items + i) T(*first);
        setSize(wanted);
    }
    void push_back(const T& value)
    {
        const std::size_t count = size();
        if (count == capacity())
        {
            const T copy = value; // `value` may live in this list
            grow(count + 1);
            new (data() + count) T(copy);
        }
        else
            new (data() + count) T(value);
        setSize(count + 1);
    }

    friend bool operator==(const SmallList& a, const SmallList& b)
    {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const SmallList& a, const std::vector<T>& b)
    {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    static constexpr std::size_t kOnHeap = std::size_t{1}
                                           << (std::numeric_limits<std::size_t>::digits - 1);
    // Bytes before the values in a heap block: the capacity, padded to the values' alignment.
    static constexpr std::size_t kHeader = std::max(sizeof(std::size_t), alignof(T));
    // The inline values, or the pointer to the heap block.
    static constexpr std::size_t kBytes = std::max(N * sizeof(T), sizeof(unsigned char*));

    alignas(std::max(alignof(T), alignof(unsigned char*))) unsigned char storage[kBytes];
    std::size_t word = 0; // the size, with kOnHeap set while the values live on the heap

    bool onHeap() const { return (word & kOnHeap) != 0; }
    void setSize(std::size_t count) { word = (word & kOnHeap) | count; }

    T* localData() { return std::launder(reinterpret_cast<T*>(storage)); }
    const T* localData() const { return std::launder(reinterpret_cast<const T*>(storage)); }
    unsigned char* heapBlock() const
    {
        unsigned char* block;
        std::memcpy(&block, storage, sizeof block);
        return block;
    }
    T* heapData() const { return std::launder(reinterpret_cast<T*>(heapBlock() + kHeader)); }
    std::size_t heapRoom() const
    {
        std::size_t room;
        std::memcpy(&room, heapBlock(), sizeof room);
        return room;
    }

    // An index past the end ends the process, as std::vector's checked operator[] does.
    void check([[maybe_unused]] std::size_t i) const { __glibcxx_assert(i < size()); }

    // Moves the values to a heap block of at least `wanted` entries and at least twice the
    // present capacity.
    void grow(std::size_t wanted)
    {
        if (wanted > max_size())
            throw std::bad_array_new_length();
        const std::size_t room = std::max(wanted, std::min(2 * capacity(), max_size()));
        auto* block = static_cast<unsigned char*>(::operator new(kHeader + room * sizeof(T)));
        std::memcpy(block, &room, sizeof room);
        const std::size_t count = size();
        if (count > 0)
            std::memcpy(block + kHeader, static_cast<const void*>(data()), count * sizeof(T));
        release();
        std::memcpy(storage, &block, sizeof block);
        word = kOnHeap | count;
    }
    void release()
    {
        if (onHeap())
            ::operator delete(heapBlock());
        word &= ~kOnHeap;
    }
    void take(SmallList& other)
    {
        std::memcpy(storage, other.storage, kBytes);
        word = other.word;
        other.word = 0;
    }
};
