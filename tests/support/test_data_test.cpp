// The test data come from the sources themselves: each name is found under tests/data, and a
// missing one fails the test that asks for it, naming the path, instead of letting it pass over.
#include "support/test_data.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

TEST(TestDataTest, NamesAFileOrFolderUnderTheSources)
{
    struct Case
    {
        const char* relative;
        bool folder;
    };
    const fs::path root = fs::path(HALVANE_SOURCE_DIR) / "tests" / "data";
    for (const Case& c :
         {Case{"real", true}, Case{"real/delft_crop.xyzn", false},
          Case{"real/lidarhd_small.xyzn", false}, Case{"real/las/lidarhd_small.las", false},
          Case{"reference", true}, Case{"reference/box/steps/levels.json", false}})
    {
        SCOPED_TRACE(c.relative);
        const fs::path path = testData(c.relative);
        EXPECT_EQ(path, root / c.relative);
        EXPECT_EQ(fs::is_directory(path), c.folder);
        EXPECT_EQ(fs::is_regular_file(path), !c.folder);
    }
}

TEST(TestDataTest, RefusesAMissingNameNamingItsPath)
{
    const fs::path missing = fs::path(HALVANE_SOURCE_DIR) / "tests" / "data" / "real" / "none.xyzn";
    try
    {
        testData("real/none.xyzn");
        ADD_FAILURE() << "no exception for " << missing;
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_NE(std::string(error.what()).find(missing.string()), std::string::npos)
            << error.what();
    }
}
