// ThreadSanitizer builds only. oneTBB hands out the blocks of its task objects and of the storage
// of enumerable_thread_specific from pools of its own, which pass memory from one thread to
// another inside the library, where the sanitizer cannot see it: a block one thread used and
// another thread then gets would look like a race between the two. These definitions take the
// place of the library's allocation functions for the code of the executable: each calls the
// library's own and tells the sanitizer that the block it returns is new memory.

#include <oneapi/tbb/detail/_small_object_pool.h>

#include <dlfcn.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>

extern "C" void AnnotateNewMemory(const char* file, int line, const volatile void* memory,
                                  std::size_t size);

namespace
{

void* fresh(void* block, std::size_t bytes);

// The library's definition of `symbol` (a mangled name), behind ours.
template <typename Function> Function* libraryFunction(const char* symbol)
{
    void* found = ::dlsym(RTLD_NEXT, symbol);
    if (found == nullptr)
    {
        std::fprintf(stderr, "oneTBB does not export %s\n", symbol);
        std::abort();
    }
    return reinterpret_cast<Function*>(found);
}

void* fresh(void* block, std::size_t bytes)
{
    AnnotateNewMemory(__FILE__, __LINE__, block, bytes);
    return block;
}

} // namespace

namespace tbb::detail::r1
{

void* cache_aligned_allocate(std::size_t size)
{
    using Allocate = void*(std::size_t);
    static Allocate* const library =
        libraryFunction<Allocate>("_ZN3tbb6detail2r122cache_aligned_allocateEm");
    return fresh(library(size), size);
}

void* allocate_memory(std::size_t size)
{
    using Allocate = void*(std::size_t);
    static Allocate* const library =
        libraryFunction<Allocate>("_ZN3tbb6detail2r115allocate_memoryEm");
    return fresh(library(size), size);
}

void* allocate(d1::small_object_pool*& pool, std::size_t number_of_bytes,
               const d1::execution_data& ed)
{
    using Allocate = void*(d1::small_object_pool*&, std::size_t, const d1::execution_data&);
    static Allocate* const library = libraryFunction<Allocate>(
        "_ZN3tbb6detail2r18allocateERPNS0_2d117small_object_poolEmRKNS2_14execution_dataE");
    return fresh(library(pool, number_of_bytes, ed), number_of_bytes);
}

void* allocate(d1::small_object_pool*& pool, std::size_t number_of_bytes)
{
    using Allocate = void*(d1::small_object_pool*&, std::size_t);
    static Allocate* const library =
        libraryFunction<Allocate>("_ZN3tbb6detail2r18allocateERPNS0_2d117small_object_poolEm");
    return fresh(library(pool, number_of_bytes), number_of_bytes);
}

} // namespace tbb::detail::r1
