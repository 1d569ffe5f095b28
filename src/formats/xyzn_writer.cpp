/*
 * Builds the whole text in memory, the ground line and then the points, and hands it to the atomic
 * writer in one piece.
 */
#include "formats/xyzn_writer.hpp"

#include "io/atomic_file.hpp"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Writes `value` at `at` in its shortest round-trip form and returns the end; `at` must have
// room for 32 characters.
char* putShortest(char* at, double value)
{
    return std::to_chars(at, at + 32, value).ptr;
}

} // namespace

std::string formatXyzn(const PointCloud& cloud)
{
    std::string out;
    out.reserve(32 + cloud.points.size() * 64);
    // Six numbers of at most 24 characters, each with a separator, take 150 characters, so the
    // last one still has the 32 that putShortest needs.
    char line[256];
    char* at = line;
    std::memcpy(at, "# ground ", 9);
    at = putShortest(at + 9, cloud.groundHeight);
    *at++ = '\n';
    out.append(line, static_cast<std::size_t>(at - line));
    for (std::size_t i = 0; i < cloud.points.size(); ++i)
    {
        // Points and normals are paired by index, so the cloud must hold a normal for every point.
        const Vector3& p = cloud.points[i];
        const Vector3& n = cloud.normals[i];
        at = line;
        for (double v : {p.x, p.y, p.z, n.x, n.y, n.z})
        {
            at = putShortest(at, v);
            *at++ = ' ';
        }
        // Turns the space after the sixth number into the line end.
        at[-1] = '\n';
        out.append(line, static_cast<std::size_t>(at - line));
    }
    return out;
}

void writeXyzn(const std::filesystem::path& path, const PointCloud& cloud)
{
    writeFileAtomically(path, {formatXyzn(cloud)});
}
