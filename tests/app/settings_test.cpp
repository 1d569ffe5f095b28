#include "app/settings.hpp"

#include <gtest/gtest.h>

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
    for (const Case c : {Case{"GridLength=0", "GridLength"}, Case{"GridLength=-1", "GridLength"},
                         Case{"GridLength=inf", "GridLength"}, Case{"GridLength=nan", "GridLength"},
                         Case{"GridLength=x", "GridLength"}, Case{"AcceptNumber=0", "AcceptNumber"},
                         Case{"AcceptNumber=-3", "AcceptNumber"}, Case{"GridLength=0.01", ""},
                         Case{"AcceptNumber=1", ""}, Case{"ErrorTolerance=0", ""}})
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
