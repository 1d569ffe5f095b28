#include "parallel/page_touch.hpp"

#include "parallel/thread_limit.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <cstdint>

namespace
{

// A system page; touching every one of them also covers the huge pages.
constexpr std::size_t kPageBytes = 4096;

// Below this a single thread faults the pages in about as fast as the threads can be woken.
constexpr std::size_t kMinimumBytes = std::size_t{8} << 20;

} // namespace

void touchPagesInParallel(void* data, std::size_t bytes)
{
    if (threadLimit() <= 1 || bytes < kMinimumBytes || data == nullptr)
        return;
    auto* base = static_cast<unsigned char*>(data);
    const std::size_t pages = (bytes + kPageBytes - 1) / kPageBytes;
    // Blocks of 2 MiB: one huge page each where the system backs the range with them.
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, pages, 512),
                      [&](const tbb::blocked_range<std::size_t>& range)
                      {
                          for (std::size_t page = range.begin(); page < range.end(); ++page)
                              // volatile: the compiler may not drop a store nothing reads.
                              *static_cast<volatile unsigned char*>(base + page * kPageBytes) = 0;
                      });
}
