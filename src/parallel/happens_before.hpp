#pragma once

// Hand-over points for ThreadSanitizer. oneTBB hands tasks from thread to thread inside its
// library, which is not instrumented, so the sanitizer cannot see that a task's data was written
// before the task started, nor that the results were complete when the parallel call returned.
// `happensBefore(p)` where a thread hands data keyed by `p` on and `happensAfter(p)` where the
// other thread takes it tell the sanitizer; in other builds they are empty.

// GCC says it builds for the sanitizer with __SANITIZE_THREAD__, clang with __has_feature.
#if defined(__SANITIZE_THREAD__)
#define HALVANE_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define HALVANE_THREAD_SANITIZER 1
#endif
#endif

#if defined(HALVANE_THREAD_SANITIZER)
#include <sanitizer/tsan_interface.h>

inline void happensBefore(const void* key)
{
    __tsan_release(const_cast<void*>(key));
}

inline void happensAfter(const void* key)
{
    __tsan_acquire(const_cast<void*>(key));
}
#else
inline void happensBefore(const void*) {}
inline void happensAfter(const void*) {}
#endif
