/*
 * Checks INI parsing by passing whole texts to parseIni and comparing the entries it returns,
 * flattened to one string each, with an expected list. The comparison covers number and order as
 * well as content, so a lost, extra or reordered entry fails its case. Reading from disk is tested
 * for a path that does not exist, which must give an empty list and not an exception.
 */
#include "app/ini_file.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Entries as "section|key|value", one string each, for compact expectations.
std::vector<std::string> flatten(const std::vector<IniEntry>& entries)
{
    std::vector<std::string> flat;
    for (const IniEntry& entry : entries)
        flat.push_back(entry.section + "|" + entry.key + "|" + entry.value);
    return flat;
}

} // namespace

TEST(IniFileTest, ReadsSectionsKeysAndValues)
{
    struct Case
    {
        const char* why;
        std::string text;
        std::vector<std::string> entries;
    };
    const std::string longValue = "/" + std::string(2000, 'd') + "/";
    // In the case with several sections, "[B" has no closing bracket, so Key=3 stays under A. "[]"
    // does close and sets an empty section name, so Key=4 flattens to "|Key|4", the same form as
    // Top=1, which comes before any header.
    const Case cases[] = {
        {"a line longer than any buffer is read whole",
         "[Halvane]\nWorkingDir=" + longValue + "\n",
         {"Halvane|WorkingDir|" + longValue}},
        {"a ';' or '#' inside a value is kept",
         "[H]\nWorkingDir=/data/a;b ; c # d\n",
         {"H|WorkingDir|/data/a;b ; c # d"}},
        {"white space around key and value is removed, CR LF ends a line",
         "[H]\r\n  Weight \t=  2.5 m \r\nGridLength=\r\n",
         {"H|Weight|2.5 m", "H|GridLength|"}},
        {"the first '=' separates key and value", "[H]\nWorkingDir=a=b\n", {"H|WorkingDir|a=b"}},
        {"comment lines and lines without '=' are skipped",
         "; Weight=1\n# Weight=2\n  ;Weight=3\n[H]\njust text\nWeight=4\n",
         {"H|Weight|4"}},
        {"an indented line is an entry of its own, not a continuation",
         "[H]\nGridLength=0.5\n    Weight=2\n",
         {"H|GridLength|0.5", "H|Weight|2"}},
        {"sections follow each other; text after ']' is ignored; an unclosed one changes nothing",
         "Top=1\n[A] ; first\nKey=2\n[B\nKey=3\n[]\nKey=4\n",
         {"|Top|1", "A|Key|2", "A|Key|3", "|Key|4"}},
        {"a byte-order mark before the first line is skipped",
         "\xEF\xBB\xBF[Halvane]\nWeight=2",
         {"Halvane|Weight|2"}},
        {"a key given twice gives two entries in file order",
         "[H]\nWeight=1\nWeight=2\n",
         {"H|Weight|1", "H|Weight|2"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(flatten(parseIni(c.text)), c.entries);
    }
}

TEST(IniFileTest, MissingFileHasNoEntries)
{
    EXPECT_TRUE(readIniFile("/nonexistent/halvane/config.ini").empty());
}
