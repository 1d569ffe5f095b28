#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// What the system tells of this process's memory: the room it may still take under each of the
// limits that bound it (free memory, its cgroups, its address-space limit), and the most it has
// held. Each reading is taken when asked for; nothing is kept between calls. The parsers below
// take the text of the system files as read, so that they can be checked without the files.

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

// The peak resident set of this process so far, in bytes: VmHWM of /proc/self/status, which
// counts only what the process itself held, else the ru_maxrss of getrusage, which after an exec
// keeps the peak of the process that ran before it (a launcher's, a shell's); 0 when neither can
// be read.
std::size_t peakResidentBytes();

// ---- parsers of the system files (their text as read) ----

// MemAvailable of /proc/meminfo, in bytes.
std::optional<double> parseMemAvailable(std::string_view meminfo);

// VmSize of /proc/self/status, in bytes.
std::optional<double> parseVirtualSize(std::string_view status);

// VmHWM (the peak resident set) of /proc/self/status, in bytes.
std::optional<double> parsePeakResidentSize(std::string_view status);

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
