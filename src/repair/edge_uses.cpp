#include "repair/edge_uses.hpp"

#include "parallel/parallel_rows.hpp"
#include "parallel/thread_limit.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <numeric>

namespace
{

struct NoScratch
{
};

bool useLess(const EdgeUse& a, const EdgeUse& b)
{
    if (a.low != b.low)
        return a.low < b.low;
    if (a.high != b.high)
        return a.high < b.high;
    return a.triangle != b.triangle ? a.triangle < b.triangle : a.corner < b.corner;
}

// Triangles per block of the parallel edge-use sort, and low ends per block of its last step.
constexpr std::size_t kTriangleBlock = 16384;
constexpr std::size_t kVertexBlock = 4096;

} // namespace

// Every use of every edge, in (low, high, triangle, corner) order, which is total: a counting
// sort by the low end, then the handful of uses of each low end sorted in place. One thread keeps
// each low end's uses in triangle and corner order as it counts, and sorts them by the high end
// alone; the threads place them in any order and sort them by the whole key.
std::vector<EdgeUse> sortedEdgeUses(const Mesh& mesh)
{
    const std::size_t triangles = mesh.triangleList.size();
    auto useOf = [&](std::size_t i, std::uint8_t c)
    {
        const std::int32_t from = mesh.triangleList[i].v[c];
        const std::int32_t to = mesh.triangleList[i].v[(c + 1) % 3];
        return EdgeUse{std::min(from, to), std::max(from, to), static_cast<std::uint32_t>(i), c,
                       from < to};
    };
    std::vector<std::uint32_t> next(mesh.vertexList.size() + 1, 0);
    std::vector<EdgeUse> uses(triangles * 3);
    const bool threads = threadLimit() > 1 && triangles > kTriangleBlock;
    const int blocks = static_cast<int>((triangles + kTriangleBlock - 1) / kTriangleBlock);
    auto forBlocks = [&](auto&& work)
    {
        forRowsInParallel<NoScratch>(blocks, {},
                                     [&](int block, NoScratch&)
                                     {
                                         const std::size_t first =
                                             static_cast<std::size_t>(block) * kTriangleBlock;
                                         work(first, std::min(triangles, first + kTriangleBlock));
                                     });
    };
    if (threads)
        forBlocks(
            [&](std::size_t first, std::size_t last)
            {
                for (std::size_t i = first; i < last; ++i)
                    for (std::uint8_t c = 0; c < 3; ++c)
                        std::atomic_ref<std::uint32_t>(
                            next[static_cast<std::size_t>(useOf(i, c).low) + 1])
                            .fetch_add(1, std::memory_order_relaxed);
            });
    else
        for (std::size_t i = 0; i < triangles; ++i)
            for (std::uint8_t c = 0; c < 3; ++c)
                ++next[static_cast<std::size_t>(useOf(i, c).low) + 1];
    std::partial_sum(next.begin(), next.end(), next.begin());
    const std::vector<std::uint32_t> start = next;
    if (threads)
    {
        forBlocks(
            [&](std::size_t first, std::size_t last)
            {
                for (std::size_t i = first; i < last; ++i)
                    for (std::uint8_t c = 0; c < 3; ++c)
                    {
                        const EdgeUse use = useOf(i, c);
                        uses[std::atomic_ref<std::uint32_t>(next[static_cast<std::size_t>(use.low)])
                                 .fetch_add(1, std::memory_order_relaxed)] = use;
                    }
            });
        const std::size_t vertices = start.size() - 1;
        const int vertexBlocks = static_cast<int>((vertices + kVertexBlock - 1) / kVertexBlock);
        forRowsInParallel<NoScratch>(
            vertexBlocks, {},
            [&](int block, NoScratch&)
            {
                const std::size_t first = static_cast<std::size_t>(block) * kVertexBlock;
                for (std::size_t v = first; v < std::min(vertices, first + kVertexBlock); ++v)
                    std::sort(uses.begin() + start[v], uses.begin() + start[v + 1], useLess);
            });
        return uses;
    }
    for (std::size_t i = 0; i < triangles; ++i)
        for (std::uint8_t c = 0; c < 3; ++c)
        {
            const EdgeUse use = useOf(i, c);
            uses[next[static_cast<std::size_t>(use.low)]++] = use;
        }
    for (std::size_t v = 0; v + 1 < start.size(); ++v)
        for (std::uint32_t k = start[v] + 1; k < start[v + 1]; ++k)
        {
            const EdgeUse use = uses[k];
            std::uint32_t at = k;
            for (; at > start[v] && uses[at - 1].high > use.high; --at)
                uses[at] = uses[at - 1];
            uses[at] = use;
        }
    return uses;
}
