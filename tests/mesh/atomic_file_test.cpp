#include "mesh/atomic_file.hpp"

#include "support/scene_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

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
