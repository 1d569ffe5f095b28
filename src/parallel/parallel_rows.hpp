#pragma once

#include "progress/progress.hpp"

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include <atomic>
#include <thread>

// Runs rowWork(row, scratch) for every row in [0, rows) on oneTBB's threads, each thread with its
// own Scratch (built on first use, kept for the whole call). Rows are handed out one at a time as
// threads come free, so rows of very different cost (empty ground, dense roofs) even out. The
// work of a row must write only what belongs to that row. `progress` hears the share of finished
// rows, from the calling thread only.
template <typename Scratch, typename RowWork>
void forRowsInParallel(int rows, const Progress& progress, RowWork&& rowWork)
{
    tbb::enumerable_thread_specific<Scratch> scratches;
    std::atomic<int> finished{0};
    const std::thread::id caller = std::this_thread::get_id();
    tbb::parallel_for(
        tbb::blocked_range<int>(0, rows, 1),
        [&](const tbb::blocked_range<int>& range)
        {
            Scratch& scratch = scratches.local();
            for (int row = range.begin(); row < range.end(); ++row)
                rowWork(row, scratch);
            const int size = static_cast<int>(range.size());
            const int done = finished.fetch_add(size, std::memory_order_relaxed) + size;
            if (progress.callback && std::this_thread::get_id() == caller)
                reportProgress(progress, static_cast<double>(done) / rows);
        },
        tbb::simple_partitioner());
}
