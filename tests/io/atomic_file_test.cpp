#include "io/atomic_file.hpp"
#include "io/errors.hpp"

#include "support/scene_files.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

// Every entry of the folder: a temporary file left behind shows up here.
std::size_t entryCount(const std::filesystem::path& dir)
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir))
        ++count;
    return count;
}

} // namespace

TEST(AtomicFileTest, WritesThePartsInOrderAndReplacesAnEarlierFile)
{
    TemporaryDirectory dir;
    const std::filesystem::path path = dir.path / "out.bin";
    writeFileAtomically(path, {"an earlier, longer content"});
    writeFileAtomically(path, {"ab", "", std::string_view("c\0d", 3)});
    EXPECT_EQ(readFileBytes(path), std::string("abc\0d", 5));
    EXPECT_EQ(entryCount(dir.path), 1u);
}

// Appends are cut at every MiB to start the disk's writeback: parts larger than a step, parts
// ending just before, at and after a step's end must all arrive whole and in order.
TEST(AtomicFileTest, AppendsAcrossWritebackStepsKeepEveryByte)
{
    TemporaryDirectory dir;
    const std::filesystem::path path = dir.path / "out.bin";
    std::string expected;
    AtomicFile file;
    beginAtomicFile(file, path);
    for (std::size_t size :
         {kWritebackStep - 1, std::size_t{1}, std::size_t{1}, 2 * kWritebackStep + 5,
          kWritebackStep - 6, std::size_t{0}, std::size_t{3}})
    {
        std::string part(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            part[i] = static_cast<char>((expected.size() + i) * 7 % 251);
        appendAtomicFile(file, part);
        expected += part;
    }
    commitAtomicFile(file);
    EXPECT_EQ(readFileBytes(path), expected);
}

// The file is made private first (mkstemp); it must end with the permissions a plain create
// gives, or other users could not read the results.
TEST(AtomicFileTest, NewFileHasTheUsualPermissions)
{
    TemporaryDirectory dir;
    const std::filesystem::path path = dir.path / "out.bin";
    const mode_t mask = ::umask(022);
    writeFileAtomically(path, {"x"});
    ::umask(mask);
    struct stat status
    {
    };
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644u);
}

TEST(AtomicFileTest, FailureNamesTheFileAndLeavesNothingBehind)
{
    TemporaryDirectory dir;
    const std::filesystem::path path = dir.path / "missing" / "out.bin";
    try
    {
        writeFileAtomically(path, {"x"});
        FAIL() << "no error for a folder that does not exist";
    }
    catch (const OutputError& error)
    {
        EXPECT_EQ(error.file, path.string());
        EXPECT_NE(error.reason.find("temporary"), std::string::npos) << error.reason;
    }
    EXPECT_EQ(entryCount(dir.path), 0u);
}

// Renaming over a folder fails after the content was written: the temporary file must go.
TEST(AtomicFileTest, FailedRenameRemovesTheTemporaryFile)
{
    TemporaryDirectory dir;
    const std::filesystem::path path = dir.path / "taken";
    std::filesystem::create_directory(path);
    std::filesystem::create_directory(path / "inside"); // not empty, so rename cannot replace it
    EXPECT_THROW(writeFileAtomically(path, {"x"}), OutputError);
    EXPECT_EQ(entryCount(dir.path), 1u);
    EXPECT_TRUE(std::filesystem::is_directory(path / "inside"));
}

// Several files unfinished at once, begun, appended to and ended in different orders: each keeps
// its own bytes, the one dropped unfinished leaves nothing, the earlier content of a target
// survives until its own commit.
TEST(AtomicFileTest, SeveralUnfinishedFilesKeepTheirOwnBytes)
{
    TemporaryDirectory dir;
    writeFileAtomically(dir.path / "b.obj", {"earlier b"});
    AtomicFile a;
    AtomicFile b;
    auto dropped = std::make_unique<AtomicFile>();
    beginAtomicFile(a, dir.path / "a.obj");
    beginAtomicFile(b, dir.path / "b.obj");
    beginAtomicFile(*dropped, dir.path / "c.obj");
    appendAtomicFile(b, "b1 ");
    appendAtomicFile(a, "a1 ");
    appendAtomicFile(*dropped, "c1 ");
    appendAtomicFile(a, "a2");
    appendAtomicFile(b, "b2");
    commitAtomicFile(b);
    EXPECT_EQ(readFileBytes(dir.path / "b.obj"), "b1 b2");
    dropped.reset();
    EXPECT_FALSE(std::filesystem::exists(dir.path / "c.obj"));
    commitAtomicFile(a);
    EXPECT_EQ(readFileBytes(dir.path / "a.obj"), "a1 a2");
    EXPECT_EQ(entryCount(dir.path), 2u);
}

// Writers on several threads at once, each through many files: every file whole, none left
// behind.
TEST(AtomicFileTest, ConcurrentWritersEachCommitTheirOwnFiles)
{
    TemporaryDirectory dir;
    constexpr int kWriters = 8;
    constexpr int kFilesEach = 25;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back(
            [&dir, w]
            {
                for (int f = 0; f < kFilesEach; ++f)
                {
                    const std::string name = std::to_string(w) + "-" + std::to_string(f);
                    const std::string body(1000 + 37 * f, static_cast<char>('a' + w));
                    writeFileAtomically(dir.path / name, {name, "\n", body});
                }
            });
    for (std::thread& writer : writers)
        writer.join();
    EXPECT_EQ(entryCount(dir.path), static_cast<std::size_t>(kWriters * kFilesEach));
    for (int w = 0; w < kWriters; ++w)
        for (int f = 0; f < kFilesEach; ++f)
        {
            const std::string name = std::to_string(w) + "-" + std::to_string(f);
            EXPECT_EQ(readFileBytes(dir.path / name),
                      name + "\n" + std::string(1000 + 37 * f, static_cast<char>('a' + w)));
        }
}

// The table of unfinished files is bounded: one file more than it holds is refused with a clear
// reason, and a slot given back is used again.
TEST(AtomicFileTest, TooManyUnfinishedFilesAreRefusedAndSlotsComeBack)
{
    TemporaryDirectory dir;
    std::vector<std::unique_ptr<AtomicFile>> files;
    for (int i = 0; i < kMaxUnfinishedFiles; ++i)
    {
        files.push_back(std::make_unique<AtomicFile>());
        beginAtomicFile(*files.back(), dir.path / ("f" + std::to_string(i)));
    }
    AtomicFile extra;
    try
    {
        beginAtomicFile(extra, dir.path / "extra");
        FAIL() << "no error for a file beyond the table";
    }
    catch (const OutputError& error)
    {
        EXPECT_EQ(error.file, (dir.path / "extra").string());
        EXPECT_NE(error.reason.find("too many"), std::string::npos) << error.reason;
    }
    commitAtomicFile(*files.front());
    files.erase(files.begin() + 1); // dropped unfinished: its slot comes back as well
    beginAtomicFile(extra, dir.path / "extra");
    appendAtomicFile(extra, "x");
    commitAtomicFile(extra);
    files.clear();
    EXPECT_EQ(entryCount(dir.path), 2u); // f0 and extra
}

namespace
{

void removeAndExit(int)
{
    removeUnfinishedFile();
    ::_exit(3);
}

} // namespace

// SIGTERM to a process with unfinished files on several threads: the handler removes every
// temporary file and no target changes.
TEST(AtomicFileTest, SignalHandlerRemovesEveryUnfinishedFile)
{
    TemporaryDirectory dir;
    constexpr int kWriters = 3;
    for (int i = 0; i < kWriters; ++i)
        writeFileAtomically(dir.path / ("out" + std::to_string(i)), {"earlier"});
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
    {
        ::close(ready[0]);
        struct sigaction action
        {
        };
        action.sa_handler = removeAndExit;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGTERM, &action, nullptr);
        std::vector<std::thread> writers;
        for (int i = 0; i < kWriters; ++i)
            writers.emplace_back(
                [&dir, &ready, i]
                {
                    AtomicFile file;
                    beginAtomicFile(file, dir.path / ("out" + std::to_string(i)));
                    appendAtomicFile(file, "half written");
                    const char byte = 'x';
                    if (::write(ready[1], &byte, 1) != 1)
                        ::_exit(4);
                    for (;;)
                        ::pause();
                });
        for (std::thread& writer : writers)
            writer.join();
        ::_exit(5);
    }
    ::close(ready[1]);
    for (int i = 0; i < kWriters; ++i)
    {
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    }
    ::close(ready[0]);
    EXPECT_EQ(entryCount(dir.path), static_cast<std::size_t>(2 * kWriters));
    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(entryCount(dir.path), static_cast<std::size_t>(kWriters));
    for (int i = 0; i < kWriters; ++i)
        EXPECT_EQ(readFileBytes(dir.path / ("out" + std::to_string(i))), "earlier");
}

namespace
{

// The temporary file an AtomicFile of `path` has open right now: the one hidden file beside it.
std::filesystem::path onlyHiddenFile(const std::filesystem::path& dir)
{
    std::filesystem::path found;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().filename().string().front() == '.')
            found = entry.path();
    return found;
}

} // namespace

// A writer killed outright leaves its temporary file; the next writer of the same target removes
// it. Files that only look alike (another target's, another length, not hidden, not a plain
// file) and the temporary file of a writer still alive (held locked) stay.
TEST(AtomicFileTest, NextWriterRemovesTheLeftoversOfItsTargetOnly)
{
    TemporaryDirectory dir;
    const std::filesystem::path target = dir.path / "out.obj";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
    {
        AtomicFile file;
        beginAtomicFile(file, target);
        appendAtomicFile(file, "half written");
        ::kill(::getpid(), SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    const std::filesystem::path killed = onlyHiddenFile(dir.path);
    ASSERT_FALSE(killed.empty());
    EXPECT_EQ(readFileBytes(killed), "half written");

    struct Kept
    {
        const char* name;
        const char* why;
    };
    const Kept kept[] = {
        {".other.obj.Ab12Cd", "another target's"},
        {".out.obj.Ab12C", "five characters after the name"},
        {".out.obj.Ab12Cde", "seven characters after the name"},
        {".out.obj.Ab-2Cd", "not mkstemp's letters"},
        {"out.obj.Ab12Cd", "not hidden"},
        {".out.obj.Folder", "a folder"},
        {".out.obj.Link12", "a symbolic link"},
    };
    for (const Kept& k : kept)
    {
        if (std::string_view(k.why) == "a folder")
            std::filesystem::create_directory(dir.path / k.name);
        else if (std::string_view(k.why) == "a symbolic link")
            std::filesystem::create_symlink(killed, dir.path / k.name);
        else
            writeFileAtomically(dir.path / k.name, {k.why});
    }
    // A live writer: its lock is held on an open descriptor of its own file.
    AtomicFile live;
    beginAtomicFile(live, target);
    appendAtomicFile(live, "being written");
    EXPECT_FALSE(std::filesystem::exists(killed)) << "the killed writer's file stayed";

    writeFileAtomically(target, {"complete"});
    EXPECT_EQ(readFileBytes(target), "complete");
    EXPECT_TRUE(std::filesystem::exists(live.temporary)) << "a live writer's file was removed";
    for (const Kept& k : kept)
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(dir.path / k.name)))
            << k.name << ": " << k.why;
    commitAtomicFile(live);
    EXPECT_EQ(readFileBytes(target), "being written");
}

// The lock that marks a writer alive is held from the creation of the temporary file until
// after the rename, and is the writer's alone: another descriptor cannot take it meanwhile.
TEST(AtomicFileTest, WriterHoldsItsTemporaryFileLockedUntilItIsRenamed)
{
    TemporaryDirectory dir;
    const std::filesystem::path target = dir.path / "out.obj";
    AtomicFile file;
    beginAtomicFile(file, target);
    const int other = ::open(file.temporary.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(errno, EWOULDBLOCK);
    removeLeftoverFiles(target);
    EXPECT_TRUE(std::filesystem::exists(file.temporary));
    appendAtomicFile(file, "x");
    commitAtomicFile(file);
    // The descriptor now reads the target; its lock is free once the writer let go.
    EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    ::close(other);
    EXPECT_EQ(readFileBytes(target), "x");
    EXPECT_EQ(entryCount(dir.path), 1u);
}
