#include "app/memory_guard.hpp"

#include "cloud/grid_frame.hpp"
#include "cloud/grid_index.hpp"
#include "polygons/corner_layers.hpp"
#include "polygons/leaf_mesh_data.hpp"
#include "quadtree/quadtree_cell.hpp"
#include "sampling/hermite_sample.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace
{

// Bytes the allocator takes for a block of `bytes`. glibc adds 8 bytes to a small chunk and
// rounds it up to 16 (32 at least); a large block is mapped in whole pages.
double allocatedBytes(double bytes)
{
    constexpr double kMapThreshold = 128.0 * 1024.0;
    constexpr double kPage = 4096.0;
    if (bytes <= 0.0)
        return 0.0;
    if (bytes >= kMapThreshold)
        return std::ceil((bytes + 16.0) / kPage) * kPage;
    return std::max(32.0, std::ceil((bytes + 8.0) / 16.0) * 16.0);
}

// Cells with more layers than their records hold inline (their short lists move to the heap) and
// the mesh lie where the raised points are. Measured on real scans and generated scenes they take
// from 20 to 125 bytes per grid cell that can hold a raised point; this bound covers them.
constexpr double kPerRaisedCell = 128.0;

// The working lists of the stages (gathered points, clustering forests, QEF workspaces, the
// padding cells being built): a few hundred kilobytes on the scans measured; this bound covers
// them.
constexpr double kWorkingBytes = 1024.0 * 1024.0;

// The first line of `text`, without its line end; `text` moves past it.
std::string_view takeLine(std::string_view& text)
{
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    return line;
}

std::string_view trimmed(std::string_view text)
{
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    return text;
}

// The whole of `text` as a non-negative integer.
std::optional<double> wholeNumber(std::string_view text)
{
    text = trimmed(text);
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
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
        if (line.size() > key.size() && line.substr(0, key.size()) == key &&
            line[key.size()] == ':')
        {
            std::string_view value = trimmed(line.substr(key.size() + 1));
            if (value.size() >= 2 && value.substr(value.size() - 2) == "kB")
                value = trimmed(value.substr(0, value.size() - 2));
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
        if (end != 0)
            parts.push_back(line.substr(0, end));
        if (end == std::string_view::npos)
            break;
        line.remove_prefix(end + 1);
    }
    return parts;
}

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
    return std::max(0.0, static_cast<double>(limit.rlim_cur) - size.value_or(0.0));
}

std::string describeBytes(double bytes)
{
    char text[64];
    if (bytes >= 1e9)
        std::snprintf(text, sizeof text, "%.1f GB", bytes / 1e9);
    else
        std::snprintf(text, sizeof text, "%.0f MB", std::ceil(bytes / 1e6));
    return text;
}

} // namespace

double meshingBytes(const GridLayout& layout)
{
    using GridLayers = decltype(QuadtreeCell::gridLayers);
    GridFrame frame;
    frame.cellCountX = static_cast<std::int32_t>(layout.cellCountX);
    frame.cellCountY = static_cast<std::int32_t>(layout.cellCountY);
    frame.depth = layout.depth;
    const double cells =
        static_cast<double>(layout.cellCountX) * static_cast<double>(layout.cellCountY);
    const double points = static_cast<double>(layout.pointCount);
    const double side = std::ldexp(1.0, layout.depth) + 1.0;
    const double raisedCells = std::min(static_cast<double>(layout.raisedPointCount), cells);
    auto stored = [&](int level)
    {
        return static_cast<double>(storedColumns(frame, level)) *
               static_cast<double>(storedRows(frame, level));
    };

    // Up to level 0: the point bins, the stored surface samples, the walls and level 0. A wall
    // needs a raised end, a raised grid point a raised point in one of its four cells, so there
    // are at most 4 x 4 walls per cell with a raised point; of the two edge slots per grid point,
    // real scans and generated scenes write 2 to 9 %, and a quarter bounds them. The wall lists
    // grow by doubling. The normals are freed before level 0 when the cloud is released.
    const double gridPoints = (static_cast<double>(storedColumns(frame, 0)) + 1.0) *
                              (static_cast<double>(storedRows(frame, 0)) + 1.0);
    const double walls = std::min(0.5 * gridPoints, 16.0 * raisedCells);
    const double wallBytes = sizeof(std::size_t) + sizeof(HermiteSample);
    // The points' cluster roots within their cells, beside the bins.
    const double sampling = allocatedBytes(4.0 * (cells + 1.0)) + allocatedBytes(4.0 * points) +
                            allocatedBytes(points) +
                            allocatedBytes(gridPoints * sizeof(HermiteSample)) +
                            2.0 * allocatedBytes(walls * wallBytes);
    const double finest =
        sampling + allocatedBytes(stored(0) * sizeof(QuadtreeCell)) - layout.releasedNormalBytes;

    // From level 1 to the end of polygon generation: every stored cell with the heap block of its
    // grid layers (as if every cell were collapsible), the padding tables, the corner layers of
    // the whole grid, the leaf index and the leaf entries. Leaves do not overlap, so there are at
    // most as many as level-0 cells, plus the padding column and row each level stores beyond
    // them; their list grows by doubling.
    double pyramid = 0.0;
    double leaves = stored(0);
    for (int level = 0; level <= layout.depth; ++level)
    {
        const double levelCells = stored(level);
        leaves += static_cast<double>(storedColumns(frame, level) + storedRows(frame, level));
        pyramid += allocatedBytes(levelCells * sizeof(QuadtreeCell));
        const std::size_t layers = cellGridPointCount(1 << level);
        if (layers > GridLayers::kInlineCount)
            pyramid += levelCells *
                       allocatedBytes(static_cast<double>(GridLayers::heapBlockBytes(layers)));
        pyramid += allocatedBytes(levelCells * 4.0); // leaf index
        pyramid += 4.0 * allocatedBytes(2.0 * std::ldexp(1.0, layout.depth - level) * 8.0);
    }
    // The padding cell of the top level is built with its four children, grid layers and all.
    pyramid += 5.0 * allocatedBytes(static_cast<double>(
                         GridLayers::heapBlockBytes(cellGridPointCount(1 << layout.depth))));
    pyramid += allocatedBytes(side * side * sizeof(CornerLayers));
    pyramid += allocatedBytes(2.0 * leaves * sizeof(LeafLayers));

    pyramid -= layout.releasedNormalBytes + layout.releasedPointBytes;

    // Cells with several layers and the mesh, and the stages' working lists.
    return std::max({sampling, finest, pyramid}) + kPerRaisedCell * raisedCells + kWorkingBytes;
}

double pointCloudBytes(std::size_t pointCapacity, std::size_t normalCapacity)
{
    return allocatedBytes(static_cast<double>(pointCapacity) * sizeof(Vector3)) +
           allocatedBytes(static_cast<double>(normalCapacity) * sizeof(Vector3));
}

MemoryRoom readMemoryRoom()
{
    MemoryRoom room;
    if (const std::optional<std::string> meminfo = readText("/proc/meminfo"))
        room.available = parseMemAvailable(*meminfo);
    room.cgroup = cgroupRoom();
    room.addressSpace = addressSpaceRoom();
    return room;
}

std::optional<std::string> memoryShortfall(double neededBytes, const MemoryRoom& room)
{
    struct Limit
    {
        std::optional<double> bytes;
        const char* where;
    };
    const Limit limits[] = {
        {room.available, "of memory are available"},
        {room.cgroup, "are left under the cgroup's memory limit"},
        {room.addressSpace, "are left under the address-space limit (ulimit -v)"},
    };
    const Limit* tightest = nullptr;
    for (const Limit& limit : limits)
        if (limit.bytes && (!tightest || *limit.bytes < *tightest->bytes))
            tightest = &limit;
    if (!tightest || neededBytes <= *tightest->bytes)
        return std::nullopt;
    return "meshing it needs about " + describeBytes(neededBytes) + ", and " +
           describeBytes(*tightest->bytes) + " " + tightest->where;
}

std::optional<double> cgroupRoomAt(const CgroupMount& mount, const std::string& start, bool unified)
{
    const char* limitFile = unified ? "memory.max" : "memory.limit_in_bytes";
    const char* usageFile = unified ? "memory.current" : "memory.usage_in_bytes";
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
        if (limit && usage)
        {
            double used = *usage;
            if (const std::optional<std::string> stat = readText(folder / "memory.stat"))
                if (const std::optional<double> cache = parseStatValue(*stat, cacheKey))
                    used = std::max(0.0, used - *cache);
            const double here = std::max(0.0, *limit - used);
            room = room ? std::min(*room, here) : here;
        }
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

std::optional<double> parseCgroupLimit(std::string_view text)
{
    if (trimmed(text) == "max")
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
        const std::size_t second =
            first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos)
            continue;
        const std::string_view id = line.substr(0, first);
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string path(line.substr(second + 1));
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
        const auto dash = std::find(parts.begin(), parts.end(), std::string_view("-"));
        if (parts.size() < 5 || dash == parts.end() || dash + 1 == parts.end())
            continue;
        const std::string_view type = *(dash + 1);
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
    if (relative == "/")
        relative.clear();
    return mount.mountPoint + relative;
}
