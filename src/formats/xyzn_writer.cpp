#include "formats/xyzn_writer.hpp"

#include "mesh/obj_writer.hpp"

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

std::string systemReason(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

} // namespace

std::string formatXyzn(const PointCloud& cloud)
{
    std::string out;
    out.reserve(32 + cloud.points.size() * 64);
    char line[256];
    char* at = line;
    std::memcpy(at, "# ground ", 9);
    at = putShortest(at + 9, cloud.groundHeight);
    *at++ = '\n';
    out.append(line, static_cast<std::size_t>(at - line));
    for (std::size_t i = 0; i < cloud.points.size(); ++i)
    {
        const Vector3& p = cloud.points[i];
        const Vector3& n = cloud.normals[i];
        at = line;
        for (double v : {p.x, p.y, p.z, n.x, n.y, n.z})
        {
            at = putShortest(at, v);
            *at++ = ' ';
        }
        at[-1] = '\n';
        out.append(line, static_cast<std::size_t>(at - line));
    }
    return out;
}

void writeXyzn(const std::filesystem::path& path, const PointCloud& cloud)
{
    const std::string target = path.string();
    const std::string text = formatXyzn(cloud);

    // A hidden temporary file in the target's directory, so the rename stays on one file system.
    std::string hidden(1, '.');
    hidden += path.filename().string();
    hidden += ".XXXXXX";
    std::string pattern = (path.parent_path() / hidden).string();
    int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        throw OutputError{target, systemReason("cannot create a temporary file beside it")};
    const std::string temporary = pattern;
    // mkstemp makes the file private; give it the permissions a plain create would.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);

    std::size_t done = 0;
    while (done < text.size())
    {
        ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            std::string reason = systemReason("write failed");
            ::close(fd);
            ::unlink(temporary.c_str());
            throw OutputError{target, reason};
        }
        done += static_cast<std::size_t>(written);
    }
    if (::close(fd) != 0)
    {
        std::string reason = systemReason("write failed");
        ::unlink(temporary.c_str());
        throw OutputError{target, reason};
    }
    if (std::rename(temporary.c_str(), target.c_str()) != 0)
    {
        std::string reason = systemReason("cannot replace the output");
        ::unlink(temporary.c_str());
        throw OutputError{target, reason};
    }
}
