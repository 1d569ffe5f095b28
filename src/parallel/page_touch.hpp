#pragma once

#include "parallel/huge_pages.hpp"

#include <cstddef>

// Faults in the pages of [data, data + bytes) on the threads, writing a zero byte into each (the
// value the system hands out fresh pages with). The first write to a fresh page makes the system
// clear it, a large share of filling a new array of hundreds of MB; spread over the threads, that
// clearing no longer holds up the one thread that then fills the array. Only for storage that
// holds no values yet. With a thread limit of 1, or for a small range, it does nothing.
void touchPagesInParallel(void* data, std::size_t bytes);

// reserveHugePages, then the reserved storage faulted in on the threads.
template <typename Vector> void reserveTouchedPages(Vector& vector, std::size_t count)
{
    reserveHugePages(vector, count);
    touchPagesInParallel(vector.data(), count * sizeof(typename Vector::value_type));
}
