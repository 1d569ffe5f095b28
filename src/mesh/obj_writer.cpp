#include "mesh/obj_writer.hpp"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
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

// Throws OutputError naming the first vertex (1-based, as in the file) with a coordinate that is
// not a finite number.
void requireFinite(const std::string& target, const Mesh& mesh)
{
    for (std::size_t i = 0; i < mesh.vertexList.size(); ++i)
    {
        const Vector3& v = mesh.vertexList[i];
        if (std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z))
            continue;
        char text[200];
        std::snprintf(text, sizeof text,
                      "vertex %zu is (%g, %g, %g), not finite; nothing is written", i + 1, v.x, v.y,
                      v.z);
        throw OutputError{target, text};
    }
}

// The temporary file of the OBJ being written, kept where removeUnfinishedObj can reach it from
// a signal handler: a fixed buffer (the handler may not allocate) and a flag. Both change only
// while SIGINT and SIGTERM are blocked, so the handler never sees them half written.
char unfinishedPath[PATH_MAX];
volatile std::sig_atomic_t hasUnfinished = 0;

// Blocks SIGINT and SIGTERM for its lifetime; a signal that arrives meanwhile is handled at the
// end.
struct InterruptsBlocked
{
    sigset_t previous;
    InterruptsBlocked()
    {
        sigset_t interrupts;
        sigemptyset(&interrupts);
        sigaddset(&interrupts, SIGINT);
        sigaddset(&interrupts, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &interrupts, &previous);
    }
    ~InterruptsBlocked() { pthread_sigmask(SIG_SETMASK, &previous, nullptr); }
    InterruptsBlocked(const InterruptsBlocked&) = delete;
    InterruptsBlocked& operator=(const InterruptsBlocked&) = delete;
};

// The temporary file at unfinishedPath, once created: closed and removed when it goes out of
// scope, unless it was renamed into place.
struct UnfinishedObj
{
    int fd = -1;
    bool renamed = false;
    UnfinishedObj() = default;
    ~UnfinishedObj()
    {
        if (!hasUnfinished)
            return;
        InterruptsBlocked blocked;
        if (fd >= 0)
            ::close(fd);
        if (!renamed)
            ::unlink(unfinishedPath);
        hasUnfinished = 0;
    }
    UnfinishedObj(const UnfinishedObj&) = delete;
    UnfinishedObj& operator=(const UnfinishedObj&) = delete;
};

// Makes a rename in `directory` durable. Best effort: the OBJ is complete and in place already,
// and some file systems cannot sync a directory.
void syncDirectory(const std::filesystem::path& directory)
{
    const std::string name = directory.empty() ? std::string(".") : directory.string();
    const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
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
    requireFinite(path.string(), mesh);
    writeFileAtomically(path, formatObj(mesh));
}

void writeFileAtomically(const std::filesystem::path& path, std::string_view text)
{
    const std::string target = path.string();

    // A hidden temporary file in the target's directory, so the rename stays on one file system.
    const std::filesystem::path directory = path.parent_path();
    std::string hidden(1, '.');
    hidden += path.filename().string();
    hidden += ".XXXXXX";
    const std::string pattern = (directory / hidden).string();
    if (pattern.size() >= sizeof unfinishedPath)
        throw OutputError{target, "the path is too long"};

    UnfinishedObj unfinished;
    {
        InterruptsBlocked blocked;
        std::memcpy(unfinishedPath, pattern.c_str(), pattern.size() + 1);
        unfinished.fd = ::mkstemp(unfinishedPath);
        if (unfinished.fd < 0)
            throw OutputError{target, systemReason("cannot create a temporary file beside it")};
        hasUnfinished = 1;
    }

    // mkstemp makes the file private; give it the permissions a plain create would.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(unfinished.fd, 0666 & ~mask);

    std::size_t done = 0;
    while (done < text.size())
    {
        ssize_t written = ::write(unfinished.fd, text.data() + done, text.size() - done);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            throw OutputError{target, systemReason("write failed")};
        }
        done += static_cast<std::size_t>(written);
    }
    // On the disk before the rename: a crash then leaves the earlier file or the complete new
    // one under the target's name, never an empty one.
    if (::fsync(unfinished.fd) != 0)
        throw OutputError{target, systemReason("write failed")};
    const int fd = unfinished.fd;
    unfinished.fd = -1;
    if (::close(fd) != 0)
        throw OutputError{target, systemReason("write failed")};
    {
        InterruptsBlocked blocked;
        if (std::rename(unfinishedPath, target.c_str()) != 0)
            throw OutputError{target, systemReason("cannot replace the output")};
        unfinished.renamed = true;
        hasUnfinished = 0;
    }
    syncDirectory(directory);
}

void removeUnfinishedObj() noexcept
{
    if (hasUnfinished)
        ::unlink(unfinishedPath);
}
