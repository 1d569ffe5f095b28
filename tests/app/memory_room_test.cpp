#include "app/memory_room.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <unistd.h>

namespace
{

// A fresh folder under the temporary directory, removed with its content at the end.
struct ScratchFolder
{
    ScratchFolder()
        : path(std::filesystem::temp_directory_path() /
               ("halvane-memory-room-" + std::to_string(::getpid())))
    {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~ScratchFolder() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

void writeText(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace

// The limits come from system files; each parser reads the files as the kernel writes them.
TEST(MemoryRoomTest, ReadsMemAvailableAndVirtualSizeInBytes)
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

// The peak is the process's own high-water mark, VmHWM, not VmPeak (the peak of its address
// space) nor VmRSS (what it holds now).
TEST(MemoryRoomTest, ReadsThePeakResidentSetFromVmHwm)
{
    const std::string status = "Name:\thalvane\nVmPeak:\t  900000 kB\nVmSize:\t  800000 kB\n"
                               "VmHWM:\t   18432 kB\nVmRSS:\t    9000 kB\n";
    EXPECT_EQ(parsePeakResidentSize(status), 18432.0 * 1024.0);
    EXPECT_EQ(parsePeakResidentSize("Name:\thalvane\nVmRSS:\t 9000 kB\n"), std::nullopt);
    EXPECT_GT(peakResidentBytes(), 0u);
}

TEST(MemoryRoomTest, CgroupLimitFilesTellALimitFromNone)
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

TEST(MemoryRoomTest, FindsTheProcessCgroupsOfBothHierarchies)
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

TEST(MemoryRoomTest, FindsTheCgroupMountsAndFolders)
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
TEST(MemoryRoomTest, CgroupRoomIsTheTightestOverTheAncestors)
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
