#include "io/atomic_file.hpp"

#include "io/errors.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace
{

// The temporary files being written, kept where removeUnfinishedFile can reach them from a signal
// handler: fixed buffers (the handler may not allocate), each guarded by a lock-free state. A
// writer claims a free slot, fills in the path and creates the file, then marks it live; the
// handler takes each live slot for itself before it reads the path, so a writer that finishes
// meanwhile cannot hand the slot on and change the path under it.
enum SlotState : int
{
    Free,
    Filling,  // claimed by a writer that is creating its file
    Live,     // the file exists under `path`
    Removing, // taken by the signal handler, which ends the process
};

struct UnfinishedSlot
{
    std::atomic<int> state{Free};
    char path[PATH_MAX];
};

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free states");

UnfinishedSlot unfinished[kMaxUnfinishedFiles];

// Claims a free slot; -1 when all are taken.
int claimSlot()
{
    for (int i = 0; i < kMaxUnfinishedFiles; ++i)
    {
        int expected = Free;
        if (unfinished[i].state.compare_exchange_strong(expected, Filling,
                                                        std::memory_order_acquire))
            return i;
    }
    return -1;
}

// Gives the slot back once its file is renamed or removed. A slot the handler took stays taken:
// the process is ending.
void releaseSlot(int slot)
{
    int expected = Live;
    if (!unfinished[slot].state.compare_exchange_strong(expected, Free, std::memory_order_release))
    {
        expected = Filling;
        unfinished[slot].state.compare_exchange_strong(expected, Free, std::memory_order_release);
    }
}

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

// mkstemp's "XXXXXX": six letters or digits.
constexpr std::size_t kRandomLength = 6;

// The hidden name of a temporary file of `path` without its random end: ".<name>.".
std::string hiddenStem(const std::filesystem::path& path)
{
    return "." + path.filename().string() + ".";
}

// Whether `name` is `stem` followed by the random end mkstemp makes.
bool isTemporaryOf(std::string_view name, std::string_view stem)
{
    if (name.size() != stem.size() + kRandomLength || name.substr(0, stem.size()) != stem)
        return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(stem.size()), name.end(),
                       [](char c) {
                           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                                  (c >= 'A' && c <= 'Z');
                       });
}

// Takes the writer's lock on its new file `fd`. Returns false when the file was taken for a
// leftover and removed before the lock was held (it lay unlocked for a moment after its
// creation): the writer must make another. A file system without flock leaves the file unlocked,
// and there no leftover is ever removed either, since no lock can be taken.
bool lockNewFile(int fd)
{
    while (::flock(fd, LOCK_EX) != 0)
        if (errno != EINTR)
            return true;
    struct stat status
    {
    };
    return ::fstat(fd, &status) != 0 || status.st_nlink > 0;
}

} // namespace

void removeLeftoverFiles(const std::filesystem::path& path)
{
    const std::filesystem::path directory = path.parent_path();
    const std::string stem = hiddenStem(path);
    const std::string folder = directory.empty() ? std::string(".") : directory.string();
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return;
    DIR* entries = ::fdopendir(folderFd);
    if (entries == nullptr)
    {
        ::close(folderFd);
        return;
    }
    while (const dirent* entry = ::readdir(entries))
    {
        if (!isTemporaryOf(entry->d_name, stem))
            continue;
        // Non-blocking, so that a FIFO of that name cannot hold the writer up.
        const int fd =
            ::openat(folderFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        // Locked: the lock is its writer's, alive. Unlocked: still the same regular file under
        // the name (a writer that renamed it and let go of the lock meanwhile left no file of
        // that name), which nobody can recreate before it is gone.
        struct stat opened
        {
        };
        struct stat named
        {
        };
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 &&
            S_ISREG(opened.st_mode) &&
            ::fstatat(folderFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
            ::unlinkat(folderFd, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(entries);
}

AtomicFile::~AtomicFile()
{
    if (!open)
        return;
    // Removed before the lock goes with the descriptor: unlocked, it would look like a leftover.
    ::unlink(temporary.c_str());
    if (fd >= 0)
        ::close(fd);
    releaseSlot(slot);
}

void beginAtomicFile(AtomicFile& file, const std::filesystem::path& path)
{
    file.target = path.string();
    file.directory = path.parent_path();
    const std::string pattern =
        (file.directory / (hiddenStem(path) + std::string(kRandomLength, 'X'))).string();
    if (pattern.size() >= PATH_MAX)
        throw OutputError{file.target, "the path is too long"};
    removeLeftoverFiles(path);
    {
        // Blocked so that this thread is never interrupted between creating the file and
        // marking it live; a handler in another thread waits for the mark.
        InterruptsBlocked blocked;
        const int slot = claimSlot();
        if (slot < 0)
            throw OutputError{file.target, "too many files are being written at once"};
        UnfinishedSlot& entry = unfinished[slot];
        for (;;)
        {
            std::memcpy(entry.path, pattern.c_str(), pattern.size() + 1);
            file.fd = ::mkostemp(entry.path, O_CLOEXEC);
            if (file.fd < 0)
            {
                const std::string reason = systemReason("cannot create a temporary file beside it");
                releaseSlot(slot);
                throw OutputError{file.target, reason};
            }
            if (lockNewFile(file.fd))
                break;
            ::close(file.fd);
        }
        file.temporary = entry.path;
        file.slot = slot;
        file.open = true;
        entry.state.store(Live, std::memory_order_release);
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
    // Renamed while the lock is held, so that no other writer of the target takes the complete
    // file for a leftover. Once fsync has succeeded the bytes are on the disk; what close could
    // still report (a network file system's flush) does not arise on a local one.
    if (std::rename(file.temporary.c_str(), file.target.c_str()) != 0)
        throw OutputError{file.target, systemReason("cannot replace the output")};
    file.open = false;
    releaseSlot(file.slot);
    ::close(file.fd);
    file.fd = -1;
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
    for (UnfinishedSlot& entry : unfinished)
    {
        // A writer in another thread between creating its file and marking it live: wait for
        // the mark, a few system calls away (a writer in this thread has signals blocked there).
        for (int wait = 0; wait < 1000 && entry.state.load(std::memory_order_acquire) == Filling;
             ++wait)
        {
            const timespec pause{0, 100000};
            ::nanosleep(&pause, nullptr);
        }
        int expected = Live;
        if (entry.state.compare_exchange_strong(expected, Removing, std::memory_order_acquire))
            ::unlink(entry.path);
    }
}
