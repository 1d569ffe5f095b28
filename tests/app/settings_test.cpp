#include "app/settings.hpp"
#include "io/errors.hpp"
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
    readConfigText(settings, "[Other]\nGridLength=0.5\nAcceptNumber=9\n[Halvane]\nWeight=2\n");
    EXPECT_EQ(settings.GridLength, 1.0);
    EXPECT_EQ(settings.AcceptNumber, 4);
    EXPECT_EQ(settings.Weight, 2.0);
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
    std::ofstream(settings.configPath, std::ios::binary)
        << "[Halvane]\nWorkingDir = " << workingDir << "\nWeight=2 ; metres\nRelativeZ=0.4\n";
    readConfig(settings);
    EXPECT_EQ(settings.WorkingDir, workingDir);
    EXPECT_EQ(settings.Weight, 2.0);
    EXPECT_EQ(settings.RelativeZ, 0.4);
}

TEST(SettingsTest, ConfigFileSitsBesideTheExecutable)
{
    Settings settings;
    locatePaths(settings);
    ASSERT_FALSE(settings.executablePath.empty());
    EXPECT_EQ(settings.configPath, settings.executableDir + "/config.ini");
    EXPECT_EQ(settings.executablePath.substr(0, settings.executableDir.size() + 1),
              settings.executableDir + "/");
}

TEST(SettingsTest, RefusesValuesThePipelineCannotUse)
{
    struct Case
    {
        const char* text;
        const char* key; // empty when the settings are accepted
    };
    for (const Case c :
         {Case{"GridLength=0", "GridLength"}, Case{"GridLength=-1", "GridLength"},
          Case{"GridLength=inf", "GridLength"}, Case{"GridLength=nan", "GridLength"},
          Case{"GridLength=x", "GridLength"}, Case{"AcceptNumber=0", "AcceptNumber"},
          Case{"AcceptNumber=-3", "AcceptNumber"}, Case{"GridLength=0.01", ""},
          Case{"AcceptNumber=1", ""}, Case{"ErrorTolerance=0", ""}, Case{"Repair=0", ""},
          Case{"Repair=1", ""}, Case{"Repair=2", "Repair"}, Case{"Repair=-1", "Repair"}})
    {
        SCOPED_TRACE(c.text);
        Settings settings;
        settings.configPath = "/opt/halvane/config.ini";
        readConfigText(settings, std::string("[Halvane]\n") + c.text + "\n");
        try
        {
            validateSettings(settings);
            EXPECT_STREQ(c.key, "");
        }
        catch (const ConfigError& error)
        {
            EXPECT_EQ(error.key, c.key);
            EXPECT_EQ(error.file, "/opt/halvane/config.ini");
        }
    }
}

// Values that would put NaN or infinity into the QEF, or that mean nothing for their key, are
// refused with the key and the file; the edges of each range are accepted.
TEST(SettingsTest, RefusesValuesThatPoisonTheQef)
{
    struct Case
    {
        const char* text;
        bool accepted;
    };
    for (const Case c : {
             Case{"Weight=nan", false},
             Case{"Weight=inf", false},
             Case{"Weight=1e39", false}, // a finite double, an infinite float
             Case{"Weight=1e30", false}, // a finite float whose square is not
             Case{"Weight=1e19", false}, // squared sums overflow on level 1 already
             Case{"Weight=7e9", false},
             Case{"Weight=0", false},
             Case{"Weight=-1", false},
             Case{"Weight=1e-39", false}, // not a normal float
             Case{"Weight=6e9", true},
             Case{"Weight=1.2e-38", true},
             Case{"Weight=0.001", true},
             Case{"RelativeDistance=nan", false},
             Case{"RelativeDistance=0", false},
             Case{"RelativeDistance=-0.5", false},
             Case{"RelativeDistance=1e300", true},
             Case{"RelativeZ=inf", false},
             Case{"RelativeZ=0", false},
             Case{"RelativeZ=abc", false}, // reads as 0
             Case{"RelativeZ=1e-9", true},
             Case{"ErrorTolerance=inf", false},
             Case{"ErrorTolerance=nan", false},
             Case{"ErrorTolerance=-1e-9", false},
             Case{"ErrorTolerance=0", true},
             Case{"ErrorTolerance=1e100", true},
             Case{"SingularTolerance=-1", false},
             Case{"SingularTolerance=1.0001", false},
             Case{"SingularTolerance=nan", false},
             Case{"SingularTolerance=0", true},
             Case{"SingularTolerance=1", true},
         })
    {
        SCOPED_TRACE(c.text);
        const std::string line = c.text;
        const std::string key = line.substr(0, line.find('='));
        Settings settings;
        settings.configPath = "/opt/halvane/config.ini";
        readConfigText(settings, "[Halvane]\n" + line + "\n");
        try
        {
            validateSettings(settings);
            EXPECT_TRUE(c.accepted);
        }
        catch (const ConfigError& error)
        {
            EXPECT_FALSE(c.accepted);
            EXPECT_EQ(error.key, key);
            EXPECT_EQ(error.file, "/opt/halvane/config.ini");
        }
    }
}

// GridOrigin and MaxLevel are text keys: empty means the single-file rule, anything else must
// parse whole, and what parses reaches the grid anchor.
TEST(SettingsTest, GridOriginAndMaxLevelParseWholeOrAreRefused)
{
    struct Case
    {
        const char* text;
        const char* refusedKey; // empty when accepted
        bool fixedOrigin;
        double originX;
        double originY;
        int maxLevel;
    };
    for (const Case c : {
             Case{"", "", false, 0.0, 0.0, -1},
             Case{"GridOrigin=100.5,-20", "", true, 100.5, -20.0, -1},
             Case{"GridOrigin= 3 , 4 ", "", true, 3.0, 4.0, -1},
             Case{"MaxLevel=0", "", false, 0.0, 0.0, 0},
             Case{"MaxLevel=30", "", false, 0.0, 0.0, 30},
             Case{"GridOrigin=1\nMaxLevel=4", "GridOrigin", false, 0.0, 0.0, -1},
             Case{"GridOrigin=1,y", "GridOrigin", false, 0.0, 0.0, -1},
             Case{"GridOrigin=1,2,3", "GridOrigin", false, 0.0, 0.0, -1},
             Case{"GridOrigin=nan,2", "GridOrigin", false, 0.0, 0.0, -1},
             Case{"MaxLevel=31", "MaxLevel", false, 0.0, 0.0, -1},
             Case{"MaxLevel=-1", "MaxLevel", false, 0.0, 0.0, -1},
             Case{"MaxLevel=4.5", "MaxLevel", false, 0.0, 0.0, -1},
         })
    {
        SCOPED_TRACE(c.text);
        Settings settings;
        readConfigText(settings, std::string("[Halvane]\n") + c.text + "\n");
        try
        {
            validateSettings(settings);
            EXPECT_STREQ(c.refusedKey, "");
            const GridAnchor anchor = gridAnchorOf(settings);
            EXPECT_EQ(anchor.fixedOrigin, c.fixedOrigin);
            EXPECT_EQ(anchor.originX, c.originX);
            EXPECT_EQ(anchor.originY, c.originY);
            EXPECT_EQ(anchor.maxLevel, c.maxLevel);
        }
        catch (const ConfigError& error)
        {
            EXPECT_EQ(error.key, c.refusedKey);
        }
    }
}
