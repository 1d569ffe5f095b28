#include "parallel/thread_limit.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <tbb/info.h>

// A cap holds until the next call; 0 lifts it again, back to every core oneTBB found (tests and
// benchmarks rely on that to undo their caps).
TEST(ThreadLimitTest, ZeroLiftsTheCap)
{
    const int cores = tbb::info::default_concurrency();
    for (const int cap : {1, 3})
    {
        // a cap above the cores gives the cores
        setThreadLimit(cap);
        EXPECT_EQ(threadLimit(), std::min(cap, cores));
        setThreadLimit(0);
        EXPECT_EQ(threadLimit(), cores);
    }
}
