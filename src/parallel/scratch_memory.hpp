#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <type_traits>

// Scratch memory for large arrays that are filled once and read back: storage that is never
// cleared, so that each page is first touched by the write that fills it, and that is backed by
// huge pages once it spans one. Each array owns its storage and gives it back when it goes out of
// scope; nothing is shared between arrays or threads.

// Memory from allocateScratchMemory, given back with std::free.
struct FreeMemory
{
    void operator()(void* memory) const { std::free(memory); }
};

// Room for `bytes` (at least one), uncleared and aligned for any scalar, starting on a 2 MiB
// boundary and advised as huge pages once it spans one: fresh memory faults in 2 MiB at a time
// instead of 4 KiB, which would otherwise cost more than filling it. Throws std::bad_alloc.
void* allocateScratchMemory(std::size_t bytes);

// An array that is not cleared when made: its memory is only touched as it is filled.
template <typename T> struct Scratch
{
    static_assert(std::is_trivially_default_constructible_v<T> &&
                  alignof(T) <= alignof(std::max_align_t));

    std::unique_ptr<T[], FreeMemory> values;
    std::size_t size = 0; // the filled part
    std::size_t capacity = 0;

    explicit Scratch(std::size_t count = 0)
        : values(static_cast<T*>(allocateScratchMemory(count * sizeof(T)))), capacity(count)
    {
    }
    std::string_view bytes() const
    {
        return {reinterpret_cast<const char*>(values.get()), size * sizeof(T)};
    }
};
