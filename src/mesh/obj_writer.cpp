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

// Appends `value` as "%.8f" would print it (fixed, eight decimals, never an exponent).
void appendFixed(std::string& out, double value)
{
    char buffer[400]; // enough for the largest double in fixed notation
    auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 8);
    if (error != std::errc())
    {
        int written = std::snprintf(buffer, sizeof buffer, "%.8f", value);
        end = buffer + written;
    }
    out.append(buffer, end);
}

void appendIndex(std::string& out, std::int32_t index)
{
    char buffer[16];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, index + 1);
    (void)error;
    out += ' ';
    out.append(buffer, end);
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
    out += "#\n";
    for (const Vector3& v : mesh.vertexList)
    {
        out += "v ";
        appendFixed(out, v.x);
        out += ' ';
        appendFixed(out, v.y);
        out += ' ';
        appendFixed(out, v.z);
        out += '\n';
    }
    for (const Triangle& t : mesh.triangleList)
    {
        out += 'f';
        for (std::int32_t index : t.v)
            appendIndex(out, index);
        out += '\n';
    }
    for (const Quad& q : mesh.quadList)
    {
        out += 'f';
        for (std::int32_t index : q.v)
            appendIndex(out, index);
        out += '\n';
    }
    return out;
}

void writeObj(const std::filesystem::path& path, const Mesh& mesh)
{
    const std::string target = path.string();
    const std::string text = formatObj(mesh);

    // A hidden temporary file in the target's directory, so the rename stays on one file system.
    std::filesystem::path directory = path.parent_path();
    std::string pattern = (directory / ("." + path.filename().string() + ".XXXXXX")).string();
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
