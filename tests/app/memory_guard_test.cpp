#include "app/memory_guard.hpp"

#include "app/pipeline.hpp"
#include "polygons/polygon_generator.hpp"
#include "quadtree/quadtree.hpp"
#include "sampling/surface_samples.hpp"
#include "support/stage_records.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{

// A fresh folder under the temporary directory, removed with its content at the end.
struct ScratchFolder
{
    ScratchFolder()
        : path(std::filesystem::temp_directory_path() /
               ("halvane-memory-guard-" + std::to_string(::getpid())))
    {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~ScratchFolder() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

// A 60 m square of ground points 0.3 m apart with three raised blocks, flat and sloped, so that
// cells with several layers and walls occur.
void makeBlocks(PointCloud& cloud)
{
    cloud.groundHeight = 0.0;
    for (int i = 0; i < 200; ++i)
        for (int j = 0; j < 200; ++j)
        {
            const double x = 0.3 * i + 0.05 * std::sin(1.7 * j);
            const double y = 0.3 * j + 0.05 * std::cos(1.3 * i);
            Vector3 normal{0.0, 0.0, 1.0};
            double z = 0.0;
            if (x > 5 && x < 17 && y > 5 && y < 25)
                z = 8.0;
            else if (x > 30 && x < 42 && y > 10 && y < 20)
                z = 12.0 + 0.5 * (x - 30); // a single pitch
            else if (x > 20 && x < 50 && y > 35 && y < 41)
                z = 4.0;
            if (x > 30 && x < 42 && y > 10 && y < 20)
                normal = {-0.447214, 0.0, 0.894427};
            cloud.points.push_back({x, y, z});
            cloud.normals.push_back(normal);
        }
    cloud.boundsMin = cloud.boundsMax = cloud.points.front();
    for (const Vector3& p : cloud.points)
    {
        cloud.boundsMin = {std::min(cloud.boundsMin.x, p.x), std::min(cloud.boundsMin.y, p.y),
                           std::min(cloud.boundsMin.z, p.z)};
        cloud.boundsMax = {std::max(cloud.boundsMax.x, p.x), std::max(cloud.boundsMax.y, p.y),
                           std::max(cloud.boundsMax.z, p.z)};
    }
}

void writeText(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Bytes a list of the cells holds on the heap, as its heap block.
template <typename List> double heapBytes(const List& list)
{
    return list.capacity() > List::kInlineCount
               ? static_cast<double>(List::heapBlockBytes(list.capacity()))
               : 0.0;
}

template <typename T> double vectorBytes(const std::vector<T>& values)
{
    return static_cast<double>(values.capacity() * sizeof(T));
}

// Bytes the stages allocated and still hold in `records` and `generator`, counted from the capacity
// of every list (without the allocator's overhead).
double heldBytes(const StageRecords& records, const PolygonGenerator& generator)
{
    double bytes = vectorBytes(records.bins.offsets) + vectorBytes(records.bins.indices) +
                   vectorBytes(records.field.surfaceSamples) +
                   vectorBytes(records.field.boundarySamples) +
                   vectorBytes(records.field.wallSlots) + vectorBytes(records.field.cellRoots) +
                   vectorBytes(generator.leaves.cornerLayers) +
                   vectorBytes(generator.leaves.leaves) + vectorBytes(generator.mesh.vertexList) +
                   vectorBytes(generator.mesh.triangleList) + vectorBytes(generator.mesh.quadList);
    for (const std::vector<std::int32_t>& index : generator.leaves.leafIndex)
        bytes += vectorBytes(index);
    for (const LeafLayers& leaf : generator.leaves.leaves)
        bytes += heapBytes(leaf.layersByHeight);
    for (const std::vector<QuadtreeCell>& level : records.pyramid.levels)
    {
        bytes += vectorBytes(level);
        for (const QuadtreeCell& cell : level)
            bytes += heapBytes(cell.massPoint) + heapBytes(cell.vertices) + heapBytes(cell.qef) +
                     heapBytes(cell.gridLayers) + heapBytes(cell.layerMap);
    }
    return bytes;
}

} // namespace

// The limits come from system files; each parser reads the files as the kernel writes them.
TEST(MemoryGuardTest, ReadsMemAvailableAndVirtualSizeInBytes)
{
    const std::string meminfo = "MemTotal:       24680456 kB\n"
                                "MemFree:        18000000 kB\n"
                                "MemAvailable:   20896452 kB\n"
                                "Buffers:          100000 kB\n";
    EXPECT_EQ(parseMemAvailable(meminfo), 20896452.0 * 1024.0);
    EXPECT_EQ(parseMemAvailable("MemTotal: 100 kB\nMemFree: 50 kB\n"), std::nullopt);
    EXPECT_EQ(parseMemAvailable("MemAvailable: lots kB\n"), std::nullopt);

    const std::string status = "Name:\thalvane\nVmPeak:\t   20000 kB\nVmSize:\t   16384 kB\n"
                               "VmRSS:\t    4096 kB\n";
    EXPECT_EQ(parseVirtualSize(status), 16384.0 * 1024.0);
    EXPECT_EQ(parseVirtualSize("Name:\thalvane\n"), std::nullopt);
}

TEST(MemoryGuardTest, CgroupLimitFilesTellALimitFromNone)
{
    struct Case
    {
        const char* text;
        std::optional<double> limit;
    };
    for (const Case c : {
             Case{"max\n", std::nullopt},                 // v2: no limit
             Case{"1073741824\n", 1073741824.0},          // v2 or v1: 1 GiB
             Case{"9223372036854771712\n", std::nullopt}, // v1: no limit
             Case{"", std::nullopt},
             Case{"12abc\n", std::nullopt},
         })
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseCgroupLimit(c.text), c.limit);
    }
    EXPECT_EQ(parseCgroupNumber("246665216\n"), 246665216.0);

    const std::string stat = "anon 1000\nfile 9000\nactive_file 3000\ninactive_file 6000\n"
                             "total_inactive_file 7000\n";
    EXPECT_EQ(parseStatValue(stat, "inactive_file"), 6000.0);
    EXPECT_EQ(parseStatValue(stat, "total_inactive_file"), 7000.0);
    EXPECT_EQ(parseStatValue(stat, "shmem"), std::nullopt);
}

TEST(MemoryGuardTest, FindsTheProcessCgroupsOfBothHierarchies)
{
    struct Case
    {
        const char* text;
        std::optional<std::string> unified;
        std::optional<std::string> memory;
    };
    for (const Case& c : {
             Case{"0::/user.slice/session-2.scope\n", "/user.slice/session-2.scope", std::nullopt},
             // A hybrid system: v1 controllers beside an empty unified hierarchy.
             Case{"9:name=systemd:/\n4:memory:/process_api/60e9\n1:cpu:/\n0::/\n", "/",
                  "/process_api/60e9"},
             Case{"5:cpu,memory:/slurm/uid_1/job_2/step_0\n", std::nullopt,
                  "/slurm/uid_1/job_2/step_0"},
             Case{"3:memory:/a:b\n", std::nullopt, "/a:b"},
         })
    {
        SCOPED_TRACE(c.text);
        const CgroupPaths paths = parseProcCgroup(c.text);
        EXPECT_EQ(paths.unified, c.unified);
        EXPECT_EQ(paths.memory, c.memory);
    }
}

TEST(MemoryGuardTest, FindsTheCgroupMountsAndFolders)
{
    const std::string mountinfo =
        "23 1 0:21 / / rw,relatime - overlay overlay rw\n"
        "30 23 0:26 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:4 - cgroup2 cgroup2 "
        "rw,nsdelegate\n"
        "33 30 0:30 / /sys/fs/cgroup/cpu rw,relatime shared:9 - cgroup cgroup rw,cpu,cpuacct\n"
        "36 30 0:33 /docker/abc /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n";
    const std::optional<CgroupMount> unified = findCgroupMount(mountinfo, true);
    ASSERT_TRUE(unified);
    EXPECT_EQ(unified->root, "/");
    EXPECT_EQ(unified->mountPoint, "/sys/fs/cgroup");
    const std::optional<CgroupMount> memory = findCgroupMount(mountinfo, false);
    ASSERT_TRUE(memory);
    EXPECT_EQ(memory->root, "/docker/abc");
    EXPECT_EQ(memory->mountPoint, "/sys/fs/cgroup/memory");
    EXPECT_FALSE(findCgroupMount("23 1 0:21 / / rw - overlay overlay rw\n", true));

    EXPECT_EQ(cgroupFolder(*unified, "/user.slice/a"), "/sys/fs/cgroup/user.slice/a");
    EXPECT_EQ(cgroupFolder(*unified, "/"), "/sys/fs/cgroup");
    EXPECT_EQ(cgroupFolder(*memory, "/docker/abc"), "/sys/fs/cgroup/memory");
    EXPECT_EQ(cgroupFolder(*memory, "/docker/abc/step"), "/sys/fs/cgroup/memory/step");
    // Seen from inside a cgroup namespace the path lies outside the mount's root.
    EXPECT_EQ(cgroupFolder(*memory, "/"), "/sys/fs/cgroup/memory");
    EXPECT_EQ(cgroupFolder(*memory, "/docker/abcd"), "/sys/fs/cgroup/memory");
}

// A job limit set on an ancestor (as Slurm and container runtimes do) bounds the process in a
// cgroup below it; inactive file cache counts as free.
TEST(MemoryGuardTest, CgroupRoomIsTheTightestOverTheAncestors)
{
    ScratchFolder dir;
    const std::filesystem::path top = dir.path / "cgroup";
    const std::filesystem::path job = top / "job_7";
    const std::filesystem::path step = job / "step_0";
    writeText(top / "memory.max", "max\n");
    writeText(top / "memory.current", "900000000\n");
    writeText(job / "memory.max", "1000000\n");
    writeText(job / "memory.current", "400000\n");
    writeText(job / "memory.stat", "anon 300000\ninactive_file 100000\n");
    writeText(step / "memory.max", "max\n");
    writeText(step / "memory.current", "300000\n");
    const CgroupMount mount{"/", top.string()};
    EXPECT_EQ(cgroupRoomAt(mount, step.string(), true), 700000.0);
    EXPECT_EQ(cgroupRoomAt(mount, top.string(), true), std::nullopt);

    // v1: the same walk over its own files; "no limit" is a huge number.
    writeText(top / "memory.limit_in_bytes", "9223372036854771712\n");
    writeText(top / "memory.usage_in_bytes", "5000000\n");
    writeText(job / "memory.limit_in_bytes", "2000000\n");
    writeText(job / "memory.usage_in_bytes", "1500000\n");
    writeText(job / "memory.stat", "total_inactive_file 200000\n");
    EXPECT_EQ(cgroupRoomAt(mount, step.string(), false), 700000.0);
}

TEST(MemoryGuardTest, ShortfallNamesTheTightestLimit)
{
    MemoryRoom room;
    EXPECT_EQ(memoryShortfall(1e15, room), std::nullopt);
    room.available = 8e9;
    room.cgroup = 3e9;
    EXPECT_EQ(memoryShortfall(2.9e9, room), std::nullopt);
    EXPECT_EQ(memoryShortfall(3.2e9, room),
              "meshing it needs about 3.2 GB, and 3.0 GB are left under the cgroup's memory limit");
    room.addressSpace = 2e8;
    EXPECT_EQ(memoryShortfall(3.2e9, room),
              "meshing it needs about 3.2 GB, and 200 MB are left under the address-space limit "
              "(ulimit -v)");
}

// The estimate grows with the cells and raised points, never shrinks with more points (their bins
// count until level 0, which may not be the peak), and grows little with padding: the stages
// store the cells that touch the data, not the power-of-two square around them.
TEST(MemoryGuardTest, EstimateGrowsWithTheGridAndThePoints)
{
    const GridLayout base{500, 300, 9, 100000, 20000};
    const double bytes = meshingBytes(base);
    GridLayout deeper = base;
    deeper.depth = 10;
    GridLayout moreCells = base;
    moreCells.cellCountY = 500;
    GridLayout morePoints = base;
    morePoints.pointCount = 200000;
    GridLayout moreRaised = base;
    moreRaised.raisedPointCount = 40000;
    for (const GridLayout& larger : {deeper, moreCells, moreRaised})
        EXPECT_GT(meshingBytes(larger), bytes);
    EXPECT_GE(meshingBytes(morePoints), bytes);
    // One more level of padding quadruples the square but not what is stored.
    EXPECT_LT(meshingBytes(deeper), 1.5 * bytes);
    // At depth 30 the estimate stays finite (about 2^60 grid points).
    EXPECT_TRUE(std::isfinite(meshingBytes({1 << 30, 1 << 30, 30, 1000, 10})));
}

// Against what the stages really allocate on a small scene: never less, and not far above.
TEST(MemoryGuardTest, EstimateCoversWhatTheStagesHold)
{
    PointCloud cloud;
    makeBlocks(cloud);
    for (const double gridLength : {1.0, 0.5, 0.3})
    {
        SCOPED_TRACE(gridLength);
        StageRecords records;
        records.cloud = &cloud;
        records.frame = setUpGrid(cloud, gridLength);
        binPoints(cloud, records.frame, records.bins);
        sampleWith(records, 1.0, 0.6, 4);
        records.options.weight = 1.0;
        records.options.errorTolerance = 1.0;
        records.options.singularTolerance = 0.15;
        // The two moments the driver's memory peaks at: the end of level 0, before it frees the
        // bins and samples, and the end of polygon generation.
        startQuadtree(binnedCloud(records), records.field, records.options, records.pyramid);
        PolygonGenerator none;
        const double atFinest = heldBytes(records, none);
        records.bins = GridBins{};
        records.field = SampleField{};
        finishQuadtree(records.frame, records.options, records.pyramid);
        PolygonGenerator generator;
        generator.frame = &records.frame;
        generator.pyramid = &records.pyramid;
        generatePolygons(generator);

        std::size_t raised = 0;
        for (const Vector3& p : cloud.points)
            raised += p.z != cloud.groundHeight ? 1 : 0;
        const double estimate = meshingBytes({records.frame.cellCountX, records.frame.cellCountY,
                                              records.frame.depth, cloud.points.size(), raised});
        const double held = std::max(atFinest, heldBytes(records, generator));
        EXPECT_GE(estimate, held);
        // The allowances (walls, cells with several layers, 1 MB of working lists) are bounds,
        // not measurements: on real scans the estimate is 2.2 to 3 times the measured growth.
        // The working lists' megabyte does not follow the layout, and on a scene this small it
        // is as large as what the stages hold, so the bound leaves it aside.
        constexpr double kWorkingLists = 1024.0 * 1024.0;
        EXPECT_LE(estimate - kWorkingLists, 2.5 * held);
    }
}
