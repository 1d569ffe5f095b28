#include "app/platform.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace
{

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
        std::filesystem::create_directory(path / "sub.xyzn");
    }
    ~Folder() { std::filesystem::remove_all(path); }
};

} // namespace

TEST(PlatformTest, FindsXyznFilesInAscendingOrderSkippingDirectories)
{
    Folder folder;
    std::vector<std::string> expected{"SCAN.XYZN",    "a.xyzn",      "b.xyzn",
                                      "other_1.xyzn", "tile_1.xyzn", "tile_2.Xyzn"};
    EXPECT_EQ(findInputs(folder.path.string() + "/*.xyzn"), expected);
}

TEST(PlatformTest, WorkingDirIsAPrefixOfTheNames)
{
    Folder folder;
    std::vector<std::string> expected{"tile_1.xyzn", "tile_2.Xyzn"};
    EXPECT_EQ(findInputs(folder.path.string() + "/TILE*.xyzn"), expected);
}

TEST(PlatformTest, MissingDirectoryFindsNothing)
{
    EXPECT_TRUE(findInputs("/nonexistent/halvane/*.xyzn").empty());
}
