#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Whether one file can be meshed in the memory the process may still take: an estimate of what
// meshing allocates, from the layout of its records, against the tightest of the limits the
// system sets. The guard runs after reading and before the first grid allocation, so a file that
// cannot fit is refused with a message instead of being ended by the kernel's out-of-memory
// killer (with overcommit, an allocation succeeds and the process dies when it touches the pages).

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
// layers as if every cell were collapsible, the padding tables, the corner layers and the leaf
// data), each with an allowance per grid cell that can hold a raised point for the cells with
// several layers and for the mesh (on the ground, cells have one layer and add no vertex). Only
// the cells and samples the stages store count (see storedColumns). Heap blocks are counted with
// the allocator's rounding. Not included: the point cloud, already held (the driver frees it
// during meshing).
double meshingBytes(const GridLayout& layout);

// Bytes the point cloud's positions and normals hold (their capacity).
double pointCloudBytes(std::size_t pointCapacity, std::size_t normalCapacity);

// What the process may still allocate, by the source that limits it; each is empty where the
// source sets no limit or cannot be read. All in bytes.
struct MemoryRoom
{
    std::optional<double> available;    // MemAvailable of /proc/meminfo
    std::optional<double> cgroup;       // memory limit minus usage of the process's cgroups
    std::optional<double> addressSpace; // RLIMIT_AS minus the current virtual size
};

// Reads the three limits from /proc, /sys/fs/cgroup and getrlimit.
MemoryRoom readMemoryRoom();

// Empty when `neededBytes` fits every limit of `room`; otherwise the reason for the message,
// naming the need and the tightest limit ("meshing it needs about 2.1 GB, and 0.2 GB are left
// under the address-space limit").
std::optional<std::string> memoryShortfall(double neededBytes, const MemoryRoom& room);

// ---- parsers of the system files (their text as read) ----

// MemAvailable of /proc/meminfo, in bytes.
std::optional<double> parseMemAvailable(std::string_view meminfo);

// VmSize of /proc/self/status, in bytes.
std::optional<double> parseVirtualSize(std::string_view status);

// A cgroup limit file (v2 memory.max, v1 memory.limit_in_bytes), in bytes; empty for "max" and
// for v1's "no limit" (a value of 2^62 or more).
std::optional<double> parseCgroupLimit(std::string_view text);

// A plain number file (memory.current, memory.usage_in_bytes).
std::optional<double> parseCgroupNumber(std::string_view text);

// The value of `key` in a memory.stat file ("key value" lines).
std::optional<double> parseStatValue(std::string_view stat, std::string_view key);

// The paths of the process's cgroups in /proc/self/cgroup: the unified (v2) one from the "0::"
// line and the v1 one of the memory controller.
struct CgroupPaths
{
    std::optional<std::string> unified;
    std::optional<std::string> memory;
};
CgroupPaths parseProcCgroup(std::string_view text);

// A mounted cgroup hierarchy from /proc/self/mountinfo: the cgroup at its root and where it is
// mounted.
struct CgroupMount
{
    std::string root;
    std::string mountPoint;
};

// The mount of the unified hierarchy (filesystem type cgroup2) or, with `unified` false, of the
// v1 hierarchy holding the memory controller.
std::optional<CgroupMount> findCgroupMount(std::string_view mountinfo, bool unified);

// The room under the cgroup at `folder` (a folder of `mount`) and every ancestor up to the mount
// point: the smallest of limit minus usage, with the v2 files (memory.max, memory.current) when
// `unified`, else the v1 ones (memory.limit_in_bytes, memory.usage_in_bytes). File cache that is
// not in active use (inactive_file in memory.stat) counts as free, since the kernel reclaims it
// before the cgroup reaches its limit. Empty when no level sets a limit.
std::optional<double> cgroupRoomAt(const CgroupMount& mount, const std::string& folder,
                                   bool unified);

// The folder of cgroup `path` under `mount`. A path outside the mount's root (a cgroup namespace
// shows the process's own cgroup as the root) gives the mount point.
std::string cgroupFolder(const CgroupMount& mount, const std::string& path);
