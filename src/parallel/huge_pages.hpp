#pragma once

#include <cstddef>

// Asks the system to back the whole 2 MiB pages inside [data, data + bytes) with huge pages.
// Filling a large new buffer then takes one page fault per 2 MiB instead of one per 4 KiB, which
// is most of the cost of writing tens of millions of points once. Does nothing where the system
// offers no such advice; the contents are unchanged either way.
void adviseHugePages(void* data, std::size_t bytes);

// The same for the whole reserved storage of a vector.
template <typename Vector> void adviseHugePages(Vector& vector)
{
    adviseHugePages(vector.data(), vector.capacity() * sizeof(typename Vector::value_type));
}

// Empties `vector` and gives it storage for `count` values, advised as huge pages: the values
// written next then fault in 2 MiB at a time. Storage too small is given up rather than grown,
// so the old values are never copied.
template <typename Vector> void reserveHugePages(Vector& vector, std::size_t count)
{
    vector.clear();
    if (vector.capacity() < count)
    {
        Vector().swap(vector);
        vector.reserve(count);
    }
    adviseHugePages(vector);
}
