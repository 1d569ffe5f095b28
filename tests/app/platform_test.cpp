/*
 * Checks input discovery against real files on disk, and the extraction of a file name from a
 * path. Each discovery test builds its own temporary directory through a fixture, passes a
 * wildcard pattern to findInputs and compares the returned paths, or the exception, with what the
 * fixture holds.
 */
#include "app/platform.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace
{

// The process id in the name keeps concurrent test processes apart. The destructor deletes the
// whole tree, so a test must not use the path after its Folder ends.
struct Folder
{
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("halvane_platform_" + std::to_string(::getpid()));
    Folder()
    {
        std::filesystem::create_directories(path);
        for (const char* name : {"b.xyzn", "a.xyzn", "SCAN.XYZN", "notes.txt", "a.xyzn.bak",
                                 "tile_1.xyzn", "tile_2.Xyzn", "other_1.xyzn"})
            std::ofstream(path / name) << "# ground 0\n";
        // Matches the pattern by name, so only a check of the entry type can keep it out.
        std::filesystem::create_directory(path / "sub.xyzn");
    }
    ~Folder() { std::filesystem::remove_all(path); }
};

} // namespace

TEST(PlatformTest, FindsXyznFilesInAscendingOrderSkippingDirectories)
{
    Folder folder;
    const std::string dir = folder.path.string() + "/";
    // Byte order puts the capital S before a.
    std::vector<std::string> expected{dir + "SCAN.XYZN",   dir + "a.xyzn",
                                      dir + "b.xyzn",      dir + "other_1.xyzn",
                                      dir + "tile_1.xyzn", dir + "tile_2.Xyzn"};
    EXPECT_EQ(findInputs(dir + "*.xyzn"), expected);
}

TEST(PlatformTest, WorkingDirIsAPrefixOfTheNames)
{
    Folder folder;
    const std::string dir = folder.path.string() + "/";
    // The names are joined to the prefix's directory, not to the whole prefix.
    std::vector<std::string> expected{dir + "tile_1.xyzn", dir + "tile_2.Xyzn"};
    EXPECT_EQ(findInputs(dir + "TILE*.xyzn"), expected);
}

TEST(PlatformTest, PrefixWithoutDirectorySearchesTheCurrentOne)
{
    Folder folder;
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.path);
    std::vector<std::string> found = findInputs("tile_*.xyzn");
    // The current directory belongs to the whole process, so it is restored before the check and
    // before Folder deletes it.
    std::filesystem::current_path(previous);
    EXPECT_EQ(found, (std::vector<std::string>{"tile_1.xyzn", "tile_2.Xyzn"}));
}

TEST(PlatformTest, DirectoryThatCannotBeListedThrows)
{
    Folder folder;
    // The second pattern has a regular file where the directory should be.
    for (const std::string& pattern :
         {std::string("/nonexistent/halvane/*.xyzn"), folder.path.string() + "/a.xyzn/*.xyzn"})
    {
        SCOPED_TRACE(pattern);
        EXPECT_THROW(findInputs(pattern), std::filesystem::filesystem_error);
    }
}

TEST(PlatformTest, FileNameIsTheTextAfterTheLastSlash)
{
    EXPECT_EQ(fileNameOf("/d/tiles/north_1.xyzn"), "north_1.xyzn");
    EXPECT_EQ(fileNameOf("north_1.xyzn"), "north_1.xyzn");
}
