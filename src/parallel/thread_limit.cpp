/*
 * Keeps the process-wide cap alive as one oneTBB control object, and answers queries from oneTBB's
 * own state, not from a stored number.
 */
#include "parallel/thread_limit.hpp"

#include <tbb/global_control.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cstddef>
#include <memory>

namespace
{

// The control that holds the cap; replaced by each setThreadLimit.
std::unique_ptr<tbb::global_control>& limitControl()
{
    static std::unique_ptr<tbb::global_control> control;
    return control;
}

} // namespace

void setThreadLimit(int threads)
{
    std::unique_ptr<tbb::global_control>& control = limitControl();
    // oneTBB applies the smallest of the live controls, so the old cap must go before a higher
    // one, or none, can hold.
    control.reset();
    if (threads <= 0)
        return; // no cap: oneTBB's default
    control = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                                    static_cast<std::size_t>(threads));
}

int threadLimit()
{
    const int cap = static_cast<int>(
        tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism));
    // With a cap of 8 inside an arena of 2 slots, this gives 2.
    return std::min(cap, tbb::this_task_arena::max_concurrency());
}
