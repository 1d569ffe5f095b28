/*
 * Works out how many bytes the process may still allocate, and the most it has held, from files
 * under /proc and the cgroup mounts and from getrlimit and getrusage. A reading from a file takes
 * two steps: readText loads the whole text, and a parser that touches no file picks the number
 * from it, cutting lines off the front of a view. For cgroups, the process's paths are matched
 * with the mounts, and the resulting folder is walked up to the mount point. An empty member of
 * the room stands both for "no limit" and for "could not be read".
 */
#include "app/memory_room.hpp"

#include "io/text_values.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace
{

// The first line of `text`, without its line end; `text` moves past it.
std::string_view takeLine(std::string_view& text)
{
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // On the last line `end` is npos, and npos + 1 wraps to 0: substr would return the same text
    // again and the callers' loops would never end.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    return line;
}

// System files end their values with a newline.
constexpr std::string_view kLineBlanks = " \t\n\r";

// The whole of `text` as a non-negative integer.
std::optional<double> wholeNumber(std::string_view text)
{
    text = trimmed(text, kLineBlanks);
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so the test of `end` rejects text
    // such as "12 kB". Empty text, a minus sign and a number beyond 64 bits come back as errors.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return static_cast<double>(value);
}

// The value in kB of the line "key: value kB" of a /proc status-like file, in bytes.
std::optional<double> kilobyteField(std::string_view text, std::string_view key)
{
    while (!text.empty())
    {
        const std::string_view line = takeLine(text);
        // The colon must follow the key at once, so that a longer name starting with the key does
        // not match. The size test comes first because it keeps line[key.size()] in range.
        if (line.size() > key.size() && line.substr(0, key.size()) == key &&
            line[key.size()] == ':')
        {
            std::string_view value = trimmed(line.substr(key.size() + 1), kLineBlanks);
            // The unit may be absent: "2048 kB" and "2048" both give 2048 * 1024 = 2097152 bytes.
            if (value.size() >= 2 && value.substr(value.size() - 2) == "kB")
                value = trimmed(value.substr(0, value.size() - 2), kLineBlanks);
            const std::optional<double> kilobytes = wholeNumber(value);
            if (!kilobytes)
                return std::nullopt;
            return *kilobytes * 1024.0;
        }
    }
    return std::nullopt;
}

// Whether the comma-separated `list` holds `item`.
bool listHolds(std::string_view list, std::string_view item)
{
    for (;;)
    {
        const std::size_t comma = list.find(',');
        // Whole items are compared, so "memory" is not found in "cpu,memory2". For the last item
        // `comma` is npos and substr takes the rest.
        if (list.substr(0, comma) == item)
            return true;
        if (comma == std::string_view::npos)
            return false;
        list.remove_prefix(comma + 1);
    }
}

// The fields of `line` separated by single spaces.
std::vector<std::string_view> fields(std::string_view line)
{
    std::vector<std::string_view> parts;
    while (!line.empty())
    {
        const std::size_t end = line.find(' ');
        // A space at the front yields no field, so a run of spaces does not shift the positions
        // findCgroupMount counts by.
        if (end != 0)
            parts.push_back(line.substr(0, end));
        if (end == std::string_view::npos)
            break;
        line.remove_prefix(end + 1);
    }
    return parts;
}

// The text of a file, empty when it cannot be opened. It is read up to its end rather than by its
// size, since files under /proc report a size of 0.
std::optional<std::string> readText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return text;
}

std::optional<double> cgroupRoom()
{
    const std::optional<std::string> cgroups = readText("/proc/self/cgroup");
    const std::optional<std::string> mounts = readText("/proc/self/mountinfo");
    if (!cgroups || !mounts)
        return std::nullopt;
    const CgroupPaths paths = parseProcCgroup(*cgroups);
    std::optional<double> room;
    // The process can be in a v2 and a v1 hierarchy at once, and the limits of both bind it, so
    // the smaller room counts. A hierarchy without a path, a mount or a limit leaves `room` as it
    // is.
    auto take = [&](const std::optional<std::string>& path, bool unified)
    {
        if (!path)
            return;
        const std::optional<CgroupMount> mount = findCgroupMount(*mounts, unified);
        if (!mount)
            return;
        const std::optional<double> here =
            cgroupRoomAt(*mount, cgroupFolder(*mount, *path), unified);
        if (here)
            room = room ? std::min(*room, *here) : *here;
    };
    take(paths.unified, true);
    take(paths.memory, false);
    return room;
}

std::optional<double> addressSpaceRoom()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    const std::optional<std::string> status = readText("/proc/self/status");
    const std::optional<double> size = status ? parseVirtualSize(*status) : std::nullopt;
    // With a limit of 4096 MB and 1024 MB mapped, 3072 MB are left. When the size cannot be read,
    // the whole limit counts as room. The limit can be set below what is already mapped, hence the
    // floor of 0.
    return std::max(0.0, static_cast<double>(limit.rlim_cur) - size.value_or(0.0));
}

} // namespace

MemoryRoom readMemoryRoom()
{
    MemoryRoom room;
    if (const std::optional<std::string> meminfo = readText("/proc/meminfo"))
        room.available = parseMemAvailable(*meminfo);
    room.cgroup = cgroupRoom();
    room.addressSpace = addressSpaceRoom();
    return room;
}

std::size_t peakResidentBytes()
{
    if (const std::optional<std::string> status = readText("/proc/self/status"))
        if (const std::optional<double> peak = parsePeakResidentSize(*status))
            return static_cast<std::size_t>(*peak);
    struct rusage usage
    {
    };
    if (::getrusage(RUSAGE_SELF, &usage) != 0)
        return 0;
    return static_cast<std::size_t>(usage.ru_maxrss) * 1024; // kilobytes on Linux
}

std::optional<double> cgroupRoomAt(const CgroupMount& mount, const std::string& start, bool unified)
{
    const char* limitFile = unified ? "memory.max" : "memory.limit_in_bytes";
    const char* usageFile = unified ? "memory.current" : "memory.usage_in_bytes";
    // In v1 the "total_" entries include the child cgroups, as the usage does in a hierarchy; the
    // plain v2 entries include them already.
    const char* cacheKey = unified ? "inactive_file" : "total_inactive_file";
    const std::filesystem::path top(mount.mountPoint);
    std::filesystem::path folder(start);
    std::optional<double> room;
    for (;;)
    {
        const std::optional<std::string> limitText = readText(folder / limitFile);
        const std::optional<double> limit = limitText ? parseCgroupLimit(*limitText) : std::nullopt;
        const std::optional<std::string> usageText = readText(folder / usageFile);
        const std::optional<double> usage =
            usageText ? parseCgroupNumber(*usageText) : std::nullopt;
        // A level that lacks either number is passed over, not taken as the end of the walk: the
        // root cgroup of v2 has no memory.max, and an ancestor may set a limit where `start` sets
        // none.
        if (limit && usage)
        {
            double used = *usage;
            // The files are read one after another while usage changes, so the cache may exceed
            // the usage read before it; the difference is kept at 0 or more.
            if (const std::optional<std::string> stat = readText(folder / "memory.stat"))
                if (const std::optional<double> cache = parseStatValue(*stat, cacheKey))
                    used = std::max(0.0, used - *cache);
            // With a limit of 1000, a usage of 900 and 300 of inactive cache, 600 are used and 400
            // are left. If the parent has only 250 left, the result is 250.
            const double here = std::max(0.0, *limit - used);
            room = room ? std::min(*room, here) : here;
        }
        // `start` is the mount point or a folder below it, so comparing lengths is enough to tell
        // when the top is reached. The test follows the reading so that the mount point's own
        // limit counts too.
        if (folder.native().size() <= top.native().size())
            break;
        folder = folder.parent_path();
    }
    return room;
}

std::optional<double> parseMemAvailable(std::string_view meminfo)
{
    return kilobyteField(meminfo, "MemAvailable");
}

std::optional<double> parseVirtualSize(std::string_view status)
{
    return kilobyteField(status, "VmSize");
}

std::optional<double> parsePeakResidentSize(std::string_view status)
{
    return kilobyteField(status, "VmHWM");
}

std::optional<double> parseCgroupLimit(std::string_view text)
{
    if (trimmed(text, kLineBlanks) == "max")
        return std::nullopt;
    const std::optional<double> value = wholeNumber(text);
    // cgroup v1 shows "no limit" as the largest page count in bytes, just below 2^63.
    if (value && *value >= std::ldexp(1.0, 62))
        return std::nullopt;
    return value;
}

std::optional<double> parseCgroupNumber(std::string_view text)
{
    return wholeNumber(text);
}

std::optional<double> parseStatValue(std::string_view stat, std::string_view key)
{
    while (!stat.empty())
    {
        const std::string_view line = takeLine(stat);
        // The first line with the key decides: if its value is no number, the result is empty and
        // later lines are not tried.
        if (line.size() > key.size() && line.substr(0, key.size()) == key &&
            line[key.size()] == ' ')
            return wholeNumber(line.substr(key.size() + 1));
    }
    return std::nullopt;
}

CgroupPaths parseProcCgroup(std::string_view text)
{
    CgroupPaths paths;
    while (!text.empty())
    {
        const std::string_view line = takeLine(text);
        // id:controllers:path; the path may itself hold colons.
        const std::size_t first = line.find(':');
        // A missing first colon is passed on as npos, so the one test below covers lines with no
        // colon and with one.
        const std::size_t second =
            first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos)
            continue;
        const std::string_view id = line.substr(0, first);
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string path(line.substr(second + 1));
        // "0::/a" has an empty controller list and sets the unified path; "4:cpu,memory:/a:b" has
        // the memory controller and sets the v1 path to "/a:b".
        if (id == "0" && controllers.empty())
        {
            paths.unified = path;
            continue;
        }
        if (listHolds(controllers, "memory"))
            paths.memory = path;
    }
    return paths;
}

std::optional<CgroupMount> findCgroupMount(std::string_view mountinfo, bool unified)
{
    while (!mountinfo.empty())
    {
        const std::string_view line = takeLine(mountinfo);
        // id parent major:minor root mount-point options [optional fields] - type source
        // super-options
        const std::vector<std::string_view> parts = fields(line);
        // The number of optional fields varies, so the type is found from the dash, while the root
        // and mount point have fixed places before it. In "30 23 0:26 / /sys/fs/cgroup rw shared:4
        // - cgroup2 cgroup2 rw" the root is "/" and the type follows the dash.
        const auto dash = std::find(parts.begin(), parts.end(), std::string_view("-"));
        if (parts.size() < 5 || dash == parts.end() || dash + 1 == parts.end())
            continue;
        const std::string_view type = *(dash + 1);
        // The type "cgroup" is shared by the v1 hierarchies; the controllers stand in the
        // super-options, three fields after the dash, and that field is checked to exist before it
        // is read.
        const bool match = unified ? type == "cgroup2"
                                   : type == "cgroup" && parts.end() - dash > 3 &&
                                         listHolds(*(dash + 3), "memory");
        if (match)
            return CgroupMount{std::string(parts[3]), std::string(parts[4])};
    }
    return std::nullopt;
}

std::string cgroupFolder(const CgroupMount& mount, const std::string& path)
{
    std::string relative;
    if (mount.root == "/")
        relative = path;
    else if (path.compare(0, mount.root.size(), mount.root) == 0 &&
             (path.size() == mount.root.size() || path[mount.root.size()] == '/'))
        relative = path.substr(mount.root.size());
    // A trailing slash would make the folder longer than the mount point, and cgroupRoomAt would
    // read the same level twice.
    if (relative == "/")
        relative.clear();
    return mount.mountPoint + relative;
}
