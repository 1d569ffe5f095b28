#pragma once

#include "app/memory_room.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// Whether one file can be meshed in the memory the process may still take: an estimate of what
// meshing allocates, from the layout of its records, against the tightest of the limits the
// system sets (read by readMemoryRoom). The guard runs after reading and before the first grid
// allocation, so a file that cannot fit is refused with a message instead of being ended by the
// kernel's out-of-memory killer (with overcommit, an allocation succeeds and the process dies when
// it touches the pages).

// The grid one file is meshed on, as setUpGrid sizes it.
struct GridLayout
{
    std::int64_t cellCountX = 0;
    std::int64_t cellCountY = 0;
    int depth = 0;                    // quadtree levels above level 0; gridSize = 2^depth + 1
    std::size_t pointCount = 0;       // points of the cloud
    std::size_t raisedPointCount = 0; // points whose z is not the ground height
    // Bytes of the cloud's normals and points that meshing frees as it goes (after the surface
    // samples and after level 0); 0 when the cloud is kept.
    double releasedNormalBytes = 0.0;
    double releasedPointBytes = 0.0;
};

// Bytes that meshing on `layout` allocates and holds at its peak, the larger of two moments: the
// end of level 0 (the point bins, the stored surface samples, the wall samples, level 0) and the
// end of polygon generation (every stored quadtree level with the heap blocks of its cells' grid
// layers as if every cell held data and were collapsible, the padding tables and the leaf data),
// each with an allowance per grid cell that can hold a raised point for the cells with several
// layers and for the mesh (on the ground, cells have one layer and add no vertex). Only the cells
// and samples the stages store count (see storedColumns). Heap blocks are counted with the
// allocator's rounding. Not included: the point cloud, already held (the driver frees it during
// meshing).
double meshingBytes(const GridLayout& layout);

// Bytes the point cloud's positions and normals hold (their capacity).
double pointCloudBytes(std::size_t pointCapacity, std::size_t normalCapacity);

// Empty when `neededBytes` fits every limit of `room`; otherwise the reason for the message,
// naming the need and the tightest limit ("meshing it needs about 2.1 GB, and 0.2 GB are left
// under the address-space limit").
std::optional<std::string> memoryShortfall(double neededBytes, const MemoryRoom& room);
