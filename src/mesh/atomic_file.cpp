#include "mesh/atomic_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

std::string systemReason(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty())
    {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Makes the rename itself durable; a failure here loses nothing already written, so it is not
// reported.
void syncDirectory(const std::filesystem::path& directory)
{
    const std::string name = directory.empty() ? std::string(".") : directory.string();
    const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

void writeFileAtomically(const std::filesystem::path& path,
                         std::initializer_list<std::string_view> parts)
{
    const std::string target = path.string();
    const std::filesystem::path directory = path.parent_path();
    std::string pattern = (directory / ("." + path.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        throw OutputError{target, systemReason("cannot create a temporary file beside it")};
    const std::string& temporary = pattern;

    // mkstemp makes the file private; give it the permissions a plain create would.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);

    auto fail = [&](const char* what, bool open)
    {
        const std::string reason = systemReason(what);
        if (open)
            ::close(fd);
        ::unlink(temporary.c_str());
        throw OutputError{target, reason};
    };
    for (std::string_view part : parts)
        if (!writeAll(fd, part))
            fail("write failed", true);
    if (::fsync(fd) != 0)
        fail("cannot flush the file to the disk", true);
    if (::close(fd) != 0)
        fail("write failed", false);
    if (std::rename(temporary.c_str(), target.c_str()) != 0)
        fail("cannot replace the output", false);
    syncDirectory(directory);
}
