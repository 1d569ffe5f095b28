#include "mesh/atomic_file.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The temporary file being written, kept where removeUnfinishedFile can reach it from a signal
// handler: a fixed buffer (the handler may not allocate) and a flag. Both change only while
// SIGINT and SIGTERM are blocked, so the handler never sees them half written.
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

std::string systemReason(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

// Makes a rename in `directory` durable. Best effort: the file is complete and in place already,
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

// Asks the kernel to start writing `size` bytes at `start` to the disk without waiting for them.
// Errors are ignored: the final fsync reports any failure to write.
void startWriteback(int fd, std::uint64_t start, std::uint64_t size)
{
#ifdef __linux__
    ::sync_file_range(fd, static_cast<off_t>(start), static_cast<off_t>(size),
                      SYNC_FILE_RANGE_WRITE);
#else
    (void)fd;
    (void)start;
    (void)size;
#endif
}

} // namespace

AtomicFile::~AtomicFile()
{
    if (!open)
        return;
    InterruptsBlocked blocked;
    if (fd >= 0)
        ::close(fd);
    ::unlink(unfinishedPath);
    hasUnfinished = 0;
}

void beginAtomicFile(AtomicFile& file, const std::filesystem::path& path)
{
    file.target = path.string();
    file.directory = path.parent_path();
    std::string hidden(1, '.');
    hidden += path.filename().string();
    hidden += ".XXXXXX";
    const std::string pattern = (file.directory / hidden).string();
    if (pattern.size() >= sizeof unfinishedPath)
        throw OutputError{file.target, "the path is too long"};
    if (hasUnfinished)
        throw OutputError{file.target, "another file is being written"};
    {
        InterruptsBlocked blocked;
        std::memcpy(unfinishedPath, pattern.c_str(), pattern.size() + 1);
        file.fd = ::mkstemp(unfinishedPath);
        if (file.fd < 0)
            throw OutputError{file.target,
                              systemReason("cannot create a temporary file beside it")};
        hasUnfinished = 1;
        file.open = true;
    }
    // mkstemp makes the file private; give it the permissions a plain create would.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(file.fd, 0666 & ~mask);
}

void appendAtomicFile(AtomicFile& file, std::string_view bytes)
{
    while (!bytes.empty())
    {
        // no more than to the end of the current writeback step
        const std::size_t room = kWritebackStep - (file.written - file.unstarted);
        const ssize_t written = ::write(file.fd, bytes.data(), std::min(bytes.size(), room));
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            throw OutputError{file.target, systemReason("write failed")};
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
        file.written += static_cast<std::uint64_t>(written);
        if (file.written - file.unstarted == kWritebackStep)
        {
            startWriteback(file.fd, file.unstarted, kWritebackStep);
            file.unstarted = file.written;
        }
    }
}

void commitAtomicFile(AtomicFile& file)
{
    // On the disk before the rename: a crash then leaves the earlier file or the complete new
    // one under the target's name, never an empty one.
    if (::fsync(file.fd) != 0)
        throw OutputError{file.target, systemReason("write failed")};
    const int fd = file.fd;
    file.fd = -1;
    if (::close(fd) != 0)
        throw OutputError{file.target, systemReason("write failed")};
    {
        InterruptsBlocked blocked;
        if (std::rename(unfinishedPath, file.target.c_str()) != 0)
            throw OutputError{file.target, systemReason("cannot replace the output")};
        file.open = false;
        hasUnfinished = 0;
    }
    syncDirectory(file.directory);
}

void writeFileAtomically(const std::filesystem::path& path,
                         std::initializer_list<std::string_view> parts)
{
    AtomicFile file;
    beginAtomicFile(file, path);
    for (std::string_view part : parts)
        appendAtomicFile(file, part);
    commitAtomicFile(file);
}

void removeUnfinishedFile() noexcept
{
    if (hasUnfinished)
        ::unlink(unfinishedPath);
}
