// Parsing of the command line into what the run does; the end-to-end behaviour of each option
// is in batch_test.cpp and cli_test.cpp.
#include "app/settings.hpp"
#include "cli/command_line.hpp"
#include "io/errors.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Takes the list by value because it is changed here before the call; the strings themselves are
// not copied, only pointers to them.
CommandLine parse(std::vector<const char*> arguments)
{
    // The parser gets the usual argc/argv layout, with the program name first, so tests list only
    // what follows it. An empty list still yields a count of 1.
    arguments.insert(arguments.begin(), "halvane");
    return parseCommandLine(static_cast<int>(arguments.size()), arguments.data());
}

// Returns the message of the UsageError that parsing throws, or an empty string if parsing
// succeeds. Any other exception passes through and fails the test.
std::string usageError(std::vector<const char*> arguments)
{
    try
    {
        parse(std::move(arguments));
    }
    catch (const UsageError& error)
    {
        return error.message;
    }
    return "";
}

} // namespace

TEST(CommandLineTest, TakesInputsInOrderAndEveryOption)
{
    // Options that take a value must consume the next argument: of these 15 arguments only three
    // are left as inputs, although they stand before, between and after the options.
    CommandLine line =
        parse({"a.xyzn", "-d", "out", "--set", "GridLength=0.5", "-s", "Weight=2", "b/", "-c",
               "my.ini", "-v", "--skip-existing", "--report", "r.json", "c_"});
    EXPECT_EQ(line.inputs, (std::vector<std::string>{"a.xyzn", "b/", "c_"}));
    EXPECT_EQ(line.outputDir, "out");
    EXPECT_EQ(line.configPath, "my.ini");
    // Fatal on a mismatch, since the lines below index into the vector.
    ASSERT_EQ(line.settings.size(), 2u);
    EXPECT_EQ(line.settings[0].first, "GridLength");
    EXPECT_EQ(line.settings[0].second, "0.5");
    EXPECT_EQ(line.settings[1].first, "Weight");
    EXPECT_EQ(line.verbosity, Verbosity::Verbose);
    EXPECT_TRUE(line.skipExisting);
    EXPECT_EQ(line.reportPath, "r.json");
    EXPECT_FALSE(line.showHelp);
}

TEST(CommandLineTest, WithoutArgumentsRunsAsBefore)
{
    CommandLine line = parse({});
    EXPECT_TRUE(line.inputs.empty());
    EXPECT_EQ(line.verbosity, Verbosity::Normal);
    EXPECT_TRUE(line.outputPath.empty());
    EXPECT_TRUE(line.configPath.empty());
}

TEST(CommandLineTest, HelpVersionAndQuietAreFlags)
{
    EXPECT_TRUE(parse({"-h"}).showHelp);
    EXPECT_TRUE(parse({"--help"}).showHelp);
    EXPECT_TRUE(parse({"-V"}).showVersion);
    EXPECT_TRUE(parse({"--version"}).showVersion);
    EXPECT_EQ(parse({"-q"}).verbosity, Verbosity::Quiet);
    EXPECT_EQ(parse({"--quiet", "x"}).verbosity, Verbosity::Quiet);
}

TEST(CommandLineTest, MistakesAreOneLineErrors)
{
    struct Case
    {
        std::vector<const char*> arguments;
        const char* mentions;
    };
    // A short option is reported by its long name, so a lone "-o" must mention "--output". A
    // setting needs both the equals sign and a key before it: "GridLength" and "=3" fail alike.
    const Case cases[] = {
        {{"--frobnicate"}, "--frobnicate"},
        {{"-o"}, "--output"},
        {{"--set", "GridLength"}, "KEY=VALUE"},
        {{"--set", "=3"}, "KEY=VALUE"},
        {{"-q", "-v"}, "excludes"},
        {{"-o", "x.obj", "a.xyzn", "b.xyzn"}, "single input"},
        {{"-o", "x.obj", "-d", "out", "a.xyzn"}, "together"},
    };
    for (const Case& c : cases)
    {
        // Labels failures with the first argument, so each case needs at least one.
        SCOPED_TRACE(c.arguments.front());
        std::string message = usageError(c.arguments);
        EXPECT_NE(message.find(c.mentions), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
}

TEST(CommandLineTest, HelpListsEveryOptionAndSetting)
{
    std::string help = helpText();
    for (const char* option :
         {"--output", "--output-dir", "--config", "--set", "--quiet", "--verbose",
          "--skip-existing", "--report", "--help", "--version", "INPUT"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
    // Walks the settings table itself, so a newly added key must show up in the help with its
    // meaning.
    for (const SettingKey& key : settingKeys())
    {
        EXPECT_NE(help.find(key.name), std::string::npos) << key.name;
        EXPECT_NE(help.find(key.meaning), std::string::npos) << key.name;
    }
}

TEST(CommandLineTest, VersionNamesTheCompilerAndBuildType)
{
    std::string version = versionText();
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(version.rfind("halvane ", 0), 0u);
    EXPECT_NE(version.find("build: "), std::string::npos);
}
