#include "quadtree/level_release.hpp"

#include "parallel/thread_limit.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <cstddef>

void releaseLevels(std::vector<std::vector<QuadtreeCell>>& levels)
{
    // A level of fewer cells is freed by the vector's own release below, on this thread.
    constexpr std::size_t kParallelCells = std::size_t{1} << 16;
    if (threadLimit() > 1)
        for (std::vector<QuadtreeCell>& cells : levels)
            if (cells.size() >= kParallelCells)
                tbb::parallel_for(tbb::blocked_range<std::size_t>(0, cells.size(), 4096),
                                  [&](const tbb::blocked_range<std::size_t>& range)
                                  {
                                      // An empty cell in place of each: its lists give back their
                                      // blocks, and the vector's own storage goes at once below.
                                      for (std::size_t i = range.begin(); i < range.end(); ++i)
                                          cells[i] = QuadtreeCell{};
                                  });
    std::vector<std::vector<QuadtreeCell>>().swap(levels);
}
