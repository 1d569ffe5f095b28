#include "mesh/obj_writer.hpp"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Writes `value` at `at` as "%.8f" would print it (fixed, eight decimals, never an exponent) and
// returns the end. `at` must have room for 400 characters.
char* putFixed(char* at, double value)
{
    auto [end, error] = std::to_chars(at, at + 400, value, std::chars_format::fixed, 8);
    if (error != std::errc())
        end = at + std::snprintf(at, 400, "%.8f", value);
    return end;
}

// Writes " <index + 1>" at `at` and returns the end.
char* putIndex(char* at, std::int32_t index)
{
    *at++ = ' ';
    return std::to_chars(at, at + 16, static_cast<std::int64_t>(index) + 1).ptr;
}

std::string systemReason(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

} // namespace

std::string formatObj(const Mesh& mesh)
{
    std::string out;
    out.reserve(2 + mesh.vertexList.size() * 48 + mesh.triangleList.size() * 24 +
                mesh.quadList.size() * 30);
    out.append("#\n");
    char line[1300];
    for (const Vector3& v : mesh.vertexList)
    {
        char* at = line;
        *at++ = 'v';
        *at++ = ' ';
        at = putFixed(at, v.x);
        *at++ = ' ';
        at = putFixed(at, v.y);
        *at++ = ' ';
        at = putFixed(at, v.z);
        *at++ = '\n';
        out.append(line, static_cast<std::size_t>(at - line));
    }
    for (const Triangle& t : mesh.triangleList)
    {
        char* at = line;
        *at++ = 'f';
        for (std::int32_t index : t.v)
            at = putIndex(at, index);
        *at++ = '\n';
        out.append(line, static_cast<std::size_t>(at - line));
    }
    for (const Quad& q : mesh.quadList)
    {
        char* at = line;
        *at++ = 'f';
        for (std::int32_t index : q.v)
            at = putIndex(at, index);
        *at++ = '\n';
        out.append(line, static_cast<std::size_t>(at - line));
    }
    return out;
}

void writeObj(const std::filesystem::path& path, const Mesh& mesh)
{
    const std::string target = path.string();
    const std::string text = formatObj(mesh);

    // A hidden temporary file in the target's directory, so the rename stays on one file system.
    std::filesystem::path directory = path.parent_path();
    std::string hidden(1, '.');
    hidden += path.filename().string();
    hidden += ".XXXXXX";
    std::string pattern = (directory / hidden).string();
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
