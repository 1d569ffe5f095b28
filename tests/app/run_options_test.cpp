#include "app/run_options.hpp"
#include "app/settings.hpp"
#include "io/errors.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

TEST(RunOptionsTest, RefusesValuesThePipelineCannotUse)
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
          Case{"Repair=1", ""}, Case{"Repair=2", "Repair"}, Case{"Repair=-1", "Repair"},
          Case{"GridLength=auto", ""}, Case{"GridLength=autox", "GridLength"}})
    {
        SCOPED_TRACE(c.text);
        Settings settings;
        settings.configPath = "/opt/halvane/config.ini";
        readConfigText(settings, std::string("[Halvane]\n") + c.text + "\n");
        try
        {
            runOptionsOf(settings);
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
TEST(RunOptionsTest, RefusesValuesThatPoisonTheQef)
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
            runOptionsOf(settings);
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
TEST(RunOptionsTest, GridOriginAndMaxLevelParseWholeOrAreRefused)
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
            const GridAnchor anchor = runOptionsOf(settings).anchor;
            EXPECT_STREQ(c.refusedKey, "");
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

// The class lists and the ground height are text keys: what parses reaches the preparation
// options, the numbers pass as they are read, anything else is refused by its key.
TEST(RunOptionsTest, PreparationSettingsParseWholeOrAreRefused)
{
    struct Case
    {
        const char* text;
        const char* refusedKey; // empty when accepted
        std::vector<std::uint8_t> groundClasses;
        std::vector<std::uint8_t> buildingClasses;
        std::optional<double> groundHeight;
    };
    for (const Case& c : {
             Case{"", "", {2}, {6}, std::nullopt},
             Case{"GroundClasses=2,9\nBuildingClasses=3 4, 5", "", {2, 9}, {3, 4, 5}, std::nullopt},
             Case{"BuildingClasses=", "", {2}, {}, std::nullopt},
             Case{"GroundHeight= 12.5 ", "", {2}, {6}, 12.5},
             Case{"GroundHeight=-0.25", "", {2}, {6}, -0.25},
             Case{"GroundClasses=2,x", "GroundClasses", {}, {}, std::nullopt},
             Case{"BuildingClasses=256", "BuildingClasses", {}, {}, std::nullopt},
             Case{"GroundHeight=nan", "GroundHeight", {}, {}, std::nullopt},
             Case{"GroundHeight=1 m", "GroundHeight", {}, {}, std::nullopt},
         })
    {
        SCOPED_TRACE(c.text);
        Settings settings;
        readConfigText(settings, std::string("[Halvane]\n") + c.text + "\n");
        try
        {
            const PreparationOptions options = runOptionsOf(settings).preparation;
            EXPECT_STREQ(c.refusedKey, "");
            EXPECT_EQ(options.GroundClasses, c.groundClasses);
            EXPECT_EQ(options.BuildingClasses, c.buildingClasses);
            EXPECT_EQ(options.GroundHeight, c.groundHeight);
        }
        catch (const ConfigError& error)
        {
            EXPECT_EQ(error.key, c.refusedKey);
        }
    }

    Settings settings;
    readConfigText(settings, "[Halvane]\nGroundHeightStep=0.5\nMinHeight=2\nNeighbours=7\n"
                             "GroundPercentile=10\nGroundThreshold=3.5\n");
    const PreparationOptions options = runOptionsOf(settings).preparation;
    EXPECT_EQ(options.GroundHeightStep, 0.5);
    EXPECT_EQ(options.MinHeight, 2.0);
    EXPECT_EQ(options.Neighbours, 7);
    EXPECT_EQ(options.GroundPercentile, 10.0);
    EXPECT_EQ(options.GroundThreshold, 3.5);
}

// Code that meshes with RunOptions{} meshes as a run with the default settings does.
TEST(RunOptionsTest, DefaultsAreThoseOfTheDefaultSettings)
{
    const RunOptions given = runOptionsOf(Settings{});
    const RunOptions initial;
    EXPECT_EQ(given.GridLength, initial.GridLength);
    EXPECT_EQ(given.AcceptNumber, initial.AcceptNumber);
    EXPECT_EQ(given.RelativeDistance, initial.RelativeDistance);
    EXPECT_EQ(given.RelativeZ, initial.RelativeZ);
    EXPECT_EQ(given.Weight, initial.Weight);
    EXPECT_EQ(given.ErrorTolerance, initial.ErrorTolerance);
    EXPECT_EQ(given.SingularTolerance, initial.SingularTolerance);
    EXPECT_EQ(given.anchor.fixedOrigin, initial.anchor.fixedOrigin);
    EXPECT_EQ(given.anchor.maxLevel, initial.anchor.maxLevel);
    EXPECT_EQ(given.preparation.GroundClasses, initial.preparation.GroundClasses);
    EXPECT_EQ(given.preparation.BuildingClasses, initial.preparation.BuildingClasses);
    EXPECT_EQ(given.preparation.GroundHeight, initial.preparation.GroundHeight);
    EXPECT_EQ(given.preparation.GroundHeightStep, initial.preparation.GroundHeightStep);
    EXPECT_EQ(given.preparation.MinHeight, initial.preparation.MinHeight);
    EXPECT_EQ(given.preparation.Neighbours, initial.preparation.Neighbours);
    EXPECT_EQ(given.preparation.GroundPercentile, initial.preparation.GroundPercentile);
    EXPECT_EQ(given.preparation.GroundThreshold, initial.preparation.GroundThreshold);
    EXPECT_EQ(given.Repair, initial.Repair);
}

// GridLength=auto reaches the run options typed, and a number leaves it off.
TEST(RunOptionsTest, GridLengthAutoIsTyped)
{
    // The number a word before auto left (0) is not kept: the options hold a valid length.
    Settings words;
    readConfigText(words, "[Halvane]\nGridLength=fine\nGridLength=auto\n");
    EXPECT_EQ(runOptionsOf(words).GridLength, 1.0);
    Settings settings;
    readConfigText(settings, "[Halvane]\nGridLength=auto\n");
    EXPECT_TRUE(runOptionsOf(settings).gridLengthAuto);
    // Given, so an input in feet does not convert it (nor name it among the lengths converted).
    EXPECT_FALSE(runOptionsOf(settings).metricDefaults.GridLength);
    EXPECT_EQ(
        convertedLengthsText(optionsInUnit(runOptionsOf(settings), 0.3048)).find("GridLength"),
        std::string::npos);
    readConfigText(settings, "[Halvane]\nGridLength=0.5\n");
    const RunOptions given = runOptionsOf(settings);
    EXPECT_FALSE(given.gridLengthAuto);
    EXPECT_EQ(given.GridLength, 0.5);
}

// A length setting counts as given when the settings file or --set names it, whatever its value
// (1 written out is not the default 1); only the others follow an input's unit.
TEST(RunOptionsTest, LengthsGivenAreKnownByTheirKeys)
{
    Settings settings;
    EXPECT_TRUE(runOptionsOf(settings).metricDefaults.GridLength);
    readConfigText(settings, "[Halvane]\ngridlength=1\nAcceptNumber=5\n");
    applySetting(settings, "GroundThreshold", "2");
    const MetricDefaults defaults = runOptionsOf(settings).metricDefaults;
    EXPECT_FALSE(defaults.GridLength);
    EXPECT_TRUE(defaults.ErrorTolerance);
    EXPECT_TRUE(defaults.MinHeight);
    EXPECT_FALSE(defaults.GroundThreshold);
    EXPECT_TRUE(defaults.GroundHeightStep);
}

// An input in feet meshes at the metric resolution of the defaults: each length left at its
// default is divided by the foot's length in metres; the given ones and the others stay.
TEST(RunOptionsTest, LengthsLeftAtTheirDefaultsFollowTheInputsUnit)
{
    const double foot = 0.3048;
    Settings settings;
    applySetting(settings, "MinHeight", "1.5");
    applySetting(settings, "RelativeZ", "0.5");
    const RunOptions options = runOptionsOf(settings);
    const RunOptions feet = optionsInUnit(options, foot);
    EXPECT_DOUBLE_EQ(feet.GridLength, 1.0 / foot);
    EXPECT_DOUBLE_EQ(feet.preparation.GroundThreshold, 2.0 / foot);
    EXPECT_DOUBLE_EQ(feet.preparation.GroundHeightStep, 0.01 / foot);
    EXPECT_EQ(feet.preparation.MinHeight, 1.5);
    EXPECT_EQ(feet.RelativeZ, 0.5); // a ratio, not a length
    EXPECT_EQ(feet.preparation.GroundPercentile, options.preparation.GroundPercentile);
    EXPECT_DOUBLE_EQ(feet.ErrorTolerance, 1.0 / foot);
    EXPECT_EQ(convertedLengthsText(feet), "GridLength 3.28084, ErrorTolerance 3.28084, "
                                          "GroundThreshold 6.56168, GroundHeightStep 0.0328084");

    for (const char* key : {"GridLength", "ErrorTolerance", "GroundThreshold", "GroundHeightStep"})
        applySetting(settings, key, "1");
    const RunOptions allGiven = optionsInUnit(runOptionsOf(settings), foot);
    EXPECT_EQ(allGiven.GridLength, 1.0);
    EXPECT_EQ(allGiven.preparation.GroundHeightStep, 1.0);
    EXPECT_EQ(allGiven.ErrorTolerance, 1.0);
    EXPECT_EQ(convertedLengthsText(allGiven), "");
}
