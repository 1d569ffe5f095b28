#include "io/atomic_file.hpp"
#include "io/errors.hpp"

#include "support/scene_files.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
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
