/*
 * Serves small requests at scalar alignment and large ones as whole 2 MiB pages, advised as huge.
 */
#include "parallel/scratch_memory.hpp"

#include "parallel/huge_pages.hpp"

#include <algorithm>
#include <cstdlib>
#include <new>

void* allocateScratchMemory(std::size_t bytes)
{
    constexpr std::size_t kHugePage = std::size_t{1} << 21;
    // With zero bytes a null result could be legitimate; from here on it means failure.
    const std::size_t size = std::max<std::size_t>(bytes, 1);
    const std::size_t alignment = size >= kHugePage ? kHugePage : alignof(std::max_align_t);
    // std::aligned_alloc expects a multiple of the alignment: 3 MiB becomes 4 MiB.
    const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
    void* memory = std::aligned_alloc(alignment, rounded);
    if (memory == nullptr)
        throw std::bad_alloc();
    if (size >= kHugePage)
        adviseHugePages(memory, rounded);
    return memory;
}
