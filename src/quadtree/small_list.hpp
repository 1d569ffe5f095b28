#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <vector>

// A growable list of trivially copyable values that keeps up to N of them inside the record and
// moves to the heap beyond that. Quadtree cells hold several such short lists (one entry per
// layer, mostly one or two layers), so a level of cells needs no allocation per cell. The
// interface is the part of std::vector the cells use; indexing checks its bounds like the
// library's assertions do.
template <typename T, std::size_t N> struct SmallList
{
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    static_assert(N > 0);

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

    std::size_t size() const { return count; }
    bool empty() const { return count == 0; }
    std::size_t capacity() const { return room; }

    T* data() { return onHeap() ? heapData() : localData(); }
    const T* data() const { return onHeap() ? heapData() : localData(); }
    T* begin() { return data(); }
    T* end() { return data() + count; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + count; }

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
        if (i >= count)
            throw std::out_of_range("SmallList::at");
        return data()[i];
    }
    const T& at(std::size_t i) const
    {
        if (i >= count)
            throw std::out_of_range("SmallList::at");
        return data()[i];
    }
    T& back() { return (*this)[count - 1]; }
    const T& back() const { return (*this)[count - 1]; }

    void clear() { count = 0; }
    void reserve(std::size_t wanted)
    {
        if (wanted > room)
            grow(wanted);
    }
    void resize(std::size_t wanted) { resize(wanted, T{}); }
    void resize(std::size_t wanted, const T& value)
    {
        const T copy = value; // `value` may live in this list
        reserve(wanted);
        T* items = data();
        for (std::size_t i = count; i < wanted; ++i)
            new (items + i) T(copy);
        count = static_cast<std::uint32_t>(wanted);
    }
    void assign(std::size_t wanted, const T& value)
    {
        count = 0;
        resize(wanted, value);
    }
    template <std::input_iterator Iterator> void assign(Iterator first, Iterator last)
    {
        const auto wanted = static_cast<std::size_t>(std::distance(first, last));
        count = 0;
        reserve(wanted);
        T* items = data();
        for (std::size_t i = 0; first != last; ++first, ++i)
            new (items + i) T(*first);
        count = static_cast<std::uint32_t>(wanted);
    }
    void push_back(const T& value)
    {
        if (count == room)
        {
            const T copy = value; // `value` may live in this list
            grow(2 * static_cast<std::size_t>(room));
            new (data() + count) T(copy);
        }
        else
            new (data() + count) T(value);
        ++count;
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
    // The inline values, or the heap pointer once the list has outgrown them.
    static constexpr std::size_t kBytes = std::max(N * sizeof(T), sizeof(T*));
    alignas(std::max(alignof(T), alignof(T*))) unsigned char storage[kBytes];
    std::uint32_t count = 0;
    std::uint32_t room = static_cast<std::uint32_t>(N);

    bool onHeap() const { return room > N; }
    T* localData() { return std::launder(reinterpret_cast<T*>(storage)); }
    const T* localData() const { return std::launder(reinterpret_cast<const T*>(storage)); }
    T* heapData() const
    {
        T* pointer;
        std::memcpy(&pointer, storage, sizeof pointer);
        return pointer;
    }
    void setHeap(T* pointer) { std::memcpy(storage, &pointer, sizeof pointer); }

    // An index past the end ends the process, as std::vector's checked operator[] does.
    void check([[maybe_unused]] std::size_t i) const { __glibcxx_assert(i < count); }

    void grow(std::size_t wanted)
    {
        wanted = std::max(wanted, 2 * static_cast<std::size_t>(room));
        T* fresh = static_cast<T*>(::operator new(wanted * sizeof(T)));
        if (count > 0)
            std::memcpy(static_cast<void*>(fresh), data(), count * sizeof(T));
        release();
        setHeap(fresh);
        room = static_cast<std::uint32_t>(wanted);
    }
    void release()
    {
        if (onHeap())
            ::operator delete(heapData());
        room = static_cast<std::uint32_t>(N);
    }
    void take(SmallList& other)
    {
        std::memcpy(storage, other.storage, kBytes);
        count = other.count;
        room = other.room;
        other.count = 0;
        other.room = static_cast<std::uint32_t>(N);
    }
};
