/*
 * Feeds configuration text, a written file or single key and value pairs into a Settings and
 * checks the fields that come out. Each test starts from a fresh Settings, so a field no input
 * names still shows its default, and a later value for a key replaces an earlier one. The path
 * test instead has the program locate its own executable and derives the expected configuration
 * path from that.
 */
#include "app/settings.hpp"
#include "support/scene_files.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

TEST(SettingsTest, MissingKeysKeepTheirDefaults)
{
    Settings settings;
    readConfigText(settings, "[Halvane]\nGridLength=0.5\n");
    EXPECT_EQ(settings.GridLength, 0.5);
    EXPECT_EQ(settings.AcceptNumber, 4);
    EXPECT_EQ(settings.RelativeDistance, 1.0);
    EXPECT_EQ(settings.RelativeZ, 0.6);
    EXPECT_EQ(settings.Weight, 1.0);
    EXPECT_EQ(settings.ErrorTolerance, 1.0);
    EXPECT_EQ(settings.SingularTolerance, 0.15);
    EXPECT_EQ(settings.WorkingDir, "");
}

TEST(SettingsTest, OtherSectionsAreIgnored)
{
    Settings settings;
    // Both values under [Other] differ from the defaults (0.5 against 1, 9 against 4), so a leak
    // between sections would show. Weight follows the second header to prove that reading starts
    // again there.
    readConfigText(settings, "[Other]\nGridLength=0.5\nAcceptNumber=9\n[Halvane]\nWeight=2\n");
    EXPECT_EQ(settings.GridLength, 1.0);
    EXPECT_EQ(settings.AcceptNumber, 4);
    EXPECT_EQ(settings.Weight, 2.0);
}

// Each key the section names, in its spelling of the table, and none of another section or an
// unknown key.
TEST(SettingsTest, GivenKeysAreRecordedByTheirNames)
{
    Settings settings;
    EXPECT_TRUE(settings.givenKeys.empty());
    // GridLength is given its default value, 1, so only being named can put it in the set.
    // MinHeight is a real key in the wrong section, Typo an unknown key in the right one.
    readConfigText(settings, "[Other]\nMinHeight=2\n[Halvane]\ngridlength=1\nTypo=3\n");
    applySetting(settings, "groundthreshold", "2");
    EXPECT_EQ(settings.givenKeys,
              (std::set<std::string, std::less<>>{"GridLength", "GroundThreshold"}));
}

TEST(SettingsTest, ValuesAreReadByTheirLeadingNumber)
{
    Settings settings;
    readConfigText(settings, "[Halvane]\n"
                             "RelativeZ=abc\n"
                             "Weight=2.5 metres\n"
                             "ErrorTolerance=1e-1\n"
                             "AcceptNumber=7 points\n"
                             "WorkingDir=/data/tile 7/\n");
    // Text with no leading number reads as 0; it does not fall back to the default 0.6.
    EXPECT_EQ(settings.RelativeZ, 0.0);
    EXPECT_EQ(settings.Weight, 2.5);
    EXPECT_EQ(settings.ErrorTolerance, 0.1);
    EXPECT_EQ(settings.AcceptNumber, 7);
    EXPECT_EQ(settings.WorkingDir, "/data/tile 7/");
}

// The file reader once cut lines at 200 bytes and dropped everything from a " ;" on.
TEST(SettingsTest, LongValuesAndSemicolonsAreReadWhole)
{
    TemporaryDirectory dir;
    const std::string workingDir = dir.prefix() + std::string(320, 'w') + "/tiles;2024 ;north_";
    Settings settings;
    settings.configPath = (dir.path / "config.ini").string();
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before readConfig opens it.
    std::ofstream(settings.configPath, std::ios::binary)
        << "[Halvane]\nWorkingDir = " << workingDir << "\nWeight=2 ; metres\nRelativeZ=0.4\n";
    readConfig(settings);
    EXPECT_EQ(settings.WorkingDir, workingDir);
    // The number ends before " ;", while the same characters stay part of the text value above.
    EXPECT_EQ(settings.Weight, 2.0);
    EXPECT_EQ(settings.RelativeZ, 0.4);
}

TEST(SettingsTest, ConfigFileSitsBesideTheExecutable)
{
    Settings settings;
    locatePaths(settings);
    ASSERT_FALSE(settings.executablePath.empty());
    EXPECT_EQ(settings.configPath, settings.executableDir + "/config.ini");
    // The extra character takes in the slash, so a directory that merely shares leading letters
    // with the path does not match.
    EXPECT_EQ(settings.executablePath.substr(0, settings.executableDir.size() + 1),
              settings.executableDir + "/");
}

// GridLength takes the word auto, in any case, which keeps the number as it was; the last value
// given decides, and the report lists auto.
TEST(SettingsTest, GridLengthTakesAuto)
{
    struct Case
    {
        const char* text;
        bool automatic;
        double number;
        const char* listed;
    };
    // The word must match whole: "automatic" is read as a number instead and gives 0.
    for (const Case c : {Case{"GridLength=auto\n", true, 1.0, "auto"},
                         Case{"GridLength = AUTO \n", true, 1.0, "auto"},
                         Case{"GridLength=0.5\nGridLength=Auto\n", true, 0.5, "auto"},
                         Case{"GridLength=auto\nGridLength=0.25\n", false, 0.25, "0.25"},
                         Case{"GridLength=automatic\n", false, 0.0, "0"},
                         Case{"GridLength=0.75\n", false, 0.75, "0.75"}})
    {
        SCOPED_TRACE(c.text);
        Settings settings;
        readConfigText(settings, std::string("[Halvane]\n") + c.text);
        EXPECT_EQ(settings.gridLengthAuto, c.automatic);
        EXPECT_EQ(settings.GridLength, c.number);
        // Stays empty if the report leaves the key out, which fails the comparison below.
        std::string listed;
        for (const auto& [key, value] : settingValues(settings))
            if (key == "GridLength")
                listed = value;
        EXPECT_EQ(listed, c.listed);
    }
    // --set takes it as the file does.
    Settings settings;
    ASSERT_TRUE(applySetting(settings, "gridlength", "auto"));
    EXPECT_TRUE(settings.gridLengthAuto);
}
