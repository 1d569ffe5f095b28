/*
 * Checks the xyzn reader, which turns lines of six numbers into points and normals and "# ground"
 * lines into a ground height. Small texts go through readPointCloudText in memory; files go
 * through readPointCloud, or through readPointCloudInBlocks where the block size matters. The line
 * rules come first, then the larger comparisons: numbers against strtod, and block reads against a
 * read under a thread limit of 1. Temporary files carry the process id in their names, so test
 * programs running at once do not overwrite each other's.
 */
#include "formats/xyzn_reader.hpp"

#include "cloud/point_cloud.hpp"
#include "io/errors.hpp"
#include "parallel/thread_limit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

// Parses into a fresh cloud, so nothing carries over between cases. An InputError passes through
// to the caller.
PointCloud readText(const std::string& text, ReadReport* report = nullptr)
{
    PointCloud cloud;
    ReadReport r = readPointCloudText(cloud, text);
    if (report)
        *report = r;
    return cloud;
}

} // namespace

// The corners are taken axis by axis and need not be points of the cloud: the minimum (0, 0, 2.5)
// has x and y from the first point and z from the second.
TEST(XyznReaderTest, ReadsPointsBoundsAndGround)
{
    ReadReport report;
    PointCloud cloud = readText("# ground 2.5\n0 0 3 0 0 1\n10 4 2.5 0 0 1\n", &report);
    ASSERT_EQ(cloud.points.size(), 2u);
    ASSERT_EQ(cloud.normals.size(), 2u);
    EXPECT_EQ(cloud.boundsMin, (Vector3{0, 0, 2.5}));
    EXPECT_EQ(cloud.boundsMax, (Vector3{10, 4, 3}));
    EXPECT_EQ(cloud.groundHeight, 2.5);
    EXPECT_TRUE(report.hasGround);
    EXPECT_EQ(report.skippedLines, 0u);
}

// '#', spaces or tabs, "ground", spaces or tabs, the number: tab-separated exports write
// "#\tground\t0".
TEST(XyznReaderTest, GroundLineIsHashBlanksGroundBlanksNumber)
{
    // The ground value is compared only where hasGround is true; the 0.0 in the other rows is a
    // filler.
    struct Case
    {
        const char* text;
        bool hasGround;
        double ground;
    };
    // A line that misses the pattern is no error, only a comment without a ground height. Text
    // after the number is ignored, so "-1e2 metres" gives -100. A vertical tab does not count as a
    // blank, "ground" must be followed by one, and a space before '#' disqualifies the line.
    for (const Case c :
         {Case{"#ground 2.5\n", false, 0.0}, Case{"# Ground 2.5\n", false, 0.0},
          Case{"# ground    -1e2 metres\n", true, -100.0}, Case{"# ground +7\n", true, 7.0},
          Case{"# ground x\n", false, 0.0}, Case{"# ground 1\n# ground 3\n", true, 3.0},
          Case{"#\tground\t0\n", true, 0.0}, Case{"#  \t ground \t 5.5\r\n", true, 5.5},
          Case{"#\tground 4\tm\n", true, 4.0}, Case{"# ground\t-3\n", true, -3.0},
          Case{"#\tground\n", false, 0.0}, Case{"#\tground\t\n", false, 0.0},
          Case{"# groundwork 5\n", false, 0.0}, Case{"# ground5\n", false, 0.0},
          Case{"#\vground 5\n", false, 0.0}, Case{"# the ground 5\n", false, 0.0},
          Case{" # ground 5\n", false, 0.0}})
    {
        SCOPED_TRACE(c.text);
        ReadReport report;
        PointCloud cloud = readText(std::string(c.text) + "1 1 1 0 0 1\n", &report);
        EXPECT_EQ(report.hasGround, c.hasGround);
        if (c.hasGround)
        {
            EXPECT_EQ(cloud.groundHeight, c.ground);
        }
    }
}

// Windows editors start a UTF-8 file with a byte-order mark; it is no part of the first line,
// whether that is the ground line or a point. Later in the file the same bytes are text.
TEST(XyznReaderTest, ByteOrderMarkAtTheStartIsSkipped)
{
    const std::string bom = "\xEF\xBB\xBF";
    struct Case
    {
        std::string text;
        bool hasGround;
        std::size_t points;
        std::size_t skippedLines;
    };
    const Case cases[] = {
        {bom + "# ground 1.5\n0 0 1.5 0 0 1\n", true, 1, 0},
        {bom + "0 0 1.5 0 0 1\n# ground 1.5\n", true, 1, 0},
        {bom + "\n# ground 1.5\n", true, 0, 0},
        {"# ground 1.5\n" + bom + "0 0 1.5 0 0 1\n", true, 0, 1},
        {"0 0 1.5 0 0 1\n" + bom + "# ground 1.5\n", false, 1, 1},
    };
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("halvane_bom_" + std::to_string(::getpid()));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        ReadReport report;
        PointCloud cloud = readText(c.text, &report);
        EXPECT_EQ(report.hasGround, c.hasGround);
        EXPECT_EQ(cloud.points.size(), c.points);
        EXPECT_EQ(report.skippedLines, c.skippedLines);
        // Two of the rows expect no points, and indexing an empty vector is undefined.
        if (c.points > 0)
        {
            EXPECT_EQ(cloud.points[0], (Vector3{0, 0, 1.5}));
        }
        // The file reader, which reads in blocks, the same.
        std::ofstream(path, std::ios::binary) << c.text;
        // The unnamed stream above is destroyed at the end of its statement, so the text is
        // flushed and the file closed before this read. Opening it again for the next case
        // truncates the old content.
        PointCloud fromFile;
        ReadReport fileReport = readPointCloud(fromFile, path);
        EXPECT_EQ(fileReport.hasGround, c.hasGround);
        EXPECT_EQ(fromFile.points.size(), c.points);
        EXPECT_EQ(fileReport.skippedLines, c.skippedLines);
    }
    std::filesystem::remove(path);
}

// A ground line may stand between data lines without ending the data: both points are kept, and
// 4.25 replaces 1.
TEST(XyznReaderTest, LastGroundLineWinsAnywhereInTheFile)
{
    PointCloud cloud = readText("# ground 1\n0 0 0 0 0 1\n# ground 4.25\n1 1 1 0 0 1\n");
    EXPECT_EQ(cloud.groundHeight, 4.25);
    EXPECT_EQ(cloud.points.size(), 2u);
}

// Both corners start at opposite extremes, as the empty-input test shows, so a single point has to
// replace both. Updating the maximum only when the minimum did not change would fail here.
TEST(XyznReaderTest, SingleDataLineSetsBothCorners)
{
    PointCloud cloud = readText("# ground 0\n3 -2 7 0 0 2\n");
    EXPECT_EQ(cloud.boundsMin, (Vector3{3, -2, 7}));
    EXPECT_EQ(cloud.boundsMax, (Vector3{3, -2, 7}));
    EXPECT_EQ(cloud.normals[0], (Vector3{0, 0, 2})); // stored unnormalised
}

// The six numbers come out as 1.5, -20, 0.3, 0.5, 2 and 1: 3E-1 is 0.3, and the hexadecimal 0x1p1
// is 1 times 2 to the power 1. The words after the sixth number do not make the line bad.
TEST(XyznReaderTest, ReadsNumbersAsScanfDoes)
{
    // Leading white space, plus signs, exponents, CR line ends and trailing text.
    PointCloud cloud = readText("# ground 0\n  +1.5\t-2e1 3E-1 .5 0x1p1 1 trailing words\r\n");
    ASSERT_EQ(cloud.points.size(), 1u);
    EXPECT_EQ(cloud.points[0], (Vector3{1.5, -20, 0.3}));
    EXPECT_EQ(cloud.normals[0], (Vector3{0.5, 2, 1}));
}

TEST(XyznReaderTest, SkipsAndCountsBadDataLines)
{
    ReadReport report;
    PointCloud cloud = readText("# ground 0\n"
                                "1 2 3 0 0 1\n"
                                "\n"
                                "   \t\n"
                                "1 2 3 0 0\n"     // line 5: five numbers
                                "1 2 nan 0 0 1\n" // line 6: not finite
                                "1 2 inf 0 0 1\n" // line 7
                                "1 2 x 0 0 1\n"   // line 8: not a number
                                " # indented\n"   // line 9: a data line, not a comment
                                "4 5 6 0 0 1",    // no final line end
                                &report);
    ASSERT_EQ(cloud.points.size(), 2u);
    EXPECT_EQ(cloud.points[1], (Vector3{4, 5, 6}));
    EXPECT_EQ(report.skippedLines, 5u);
    EXPECT_EQ(report.firstSkippedLine, 5);
}

// With no points the box stays inside out, its minimum 1e10 above its maximum -1e10. Code that
// uses the bounds has to check for points first.
TEST(XyznReaderTest, EmptyInputKeepsInitialBounds)
{
    ReadReport report;
    PointCloud cloud = readText("# ground 1\n# nothing else\n", &report);
    EXPECT_TRUE(cloud.points.empty());
    EXPECT_EQ(cloud.boundsMin, (Vector3{1e10, 1e10, 1e10}));
    EXPECT_EQ(cloud.boundsMax, (Vector3{-1e10, -1e10, -1e10}));
}

// A bad data line is skipped and counted, but a ground line whose number is nan refuses the whole
// input, even after a good point. The error names the ground line, 2.
TEST(XyznReaderTest, NonFiniteGroundIsRefused)
{
    PointCloud cloud;
    try
    {
        readPointCloudText(cloud, "1 1 1 0 0 1\n# ground nan\n");
        FAIL() << "expected an InputError";
    }
    catch (const InputError& error)
    {
        EXPECT_EQ(error.line, 2);
    }
}

TEST(XyznReaderTest, FileReaderReadsLongLinesWholeAcrossBlocks)
{
    // More than one read block, with a data line far longer than 1023 characters in it.
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("halvane_reader_" + std::to_string(::getpid()));
    // Each line takes at least 15 bytes, so 200,000 of them make over 3 million bytes.
    std::string text = "# ground 0.5\n";
    const int count = 200000;
    for (int i = 0; i < count; ++i)
    {
        text += std::to_string(i % 1000) + ".25 " + std::to_string(i / 1000) + " 1 0 0 1\n";
        // Six numbers, 3000 spaces, then three more numbers that must be ignored as trailing text.
        // If the line were split, "8 8 8" would become a line of its own with too few numbers, and
        // skippedLines would no longer be 0.
        if (i == 150000)
            text += "7 7 7 0 0 1" + std::string(3000, ' ') + "8 8 8\n";
    }
    {
        // The inner scope closes the stream, so the file is complete before it is read.
        std::ofstream out(path, std::ios::binary);
        out << text;
    }
    PointCloud cloud;
    ReadReport report = readPointCloud(cloud, path);
    std::filesystem::remove(path);
    ASSERT_EQ(cloud.points.size(), static_cast<std::size_t>(count + 1));
    // The long line follows the one for i = 150000, so it is point 150001 and shifts later points
    // by one. The last, i = 199999, therefore sits at index 200000 with x = 999.25 and y = 199.
    EXPECT_EQ(cloud.points[150001], (Vector3{7, 7, 7}));
    EXPECT_EQ(cloud.points[count], (Vector3{999.25, 199, 1}));
    EXPECT_EQ(report.skippedLines, 0u);
    EXPECT_EQ(cloud.groundHeight, 0.5);
}

// The error has to carry the path as it was given and the system's own reason for the failure.
TEST(XyznReaderTest, MissingFileIsAnInputError)
{
    PointCloud cloud;
    try
    {
        readPointCloud(cloud, "/nonexistent/dir/scan.xyzn");
        FAIL() << "expected an InputError";
    }
    catch (const InputError& error)
    {
        EXPECT_EQ(error.file, "/nonexistent/dir/scan.xyzn");
        EXPECT_NE(error.reason.find("No such file"), std::string::npos) << error.reason;
    }
}

// Every decimal the reader converts is the double strtod gives for the same text, bit for bit:
// short and long digit strings, up to 2^53 and beyond, leading and trailing zeros, signs, a
// missing integer or fraction part, exponents.
TEST(XyznReaderTest, NumbersConvertToTheSameDoublesAsStrtod)
{
    // The fixed seed makes every run with the same standard library test the same tokens.
    std::mt19937_64 random(11);
    std::uniform_int_distribution<int> digitCount(1, 20);
    std::uniform_int_distribution<int> digit(0, 9);
    std::uniform_int_distribution<int> form(0, 9);
    // 9007199254740992 is 2^53, up to which every integer is exact in a double. The next integer
    // lies halfway between two doubles and rounds to the even one, back to 2^53. The negative
    // zeros check that the sign survives.
    std::vector<std::string> tokens{
        "9007199254740992",   "9007199254740993",    "0.1", "-0",    "-0.0", "1.", ".5", "-.5",
        "123456789012345678", "0.30000000000000004", "1e5", "2.5E-3"};
    for (int i = 0; i < 3000; ++i)
    {
        std::string token = form(random) < 3 ? "-" : "";
        // Ranges from -3 to 16. Zero or less adds no digits, which yields tokens such as ".25"
        // without an integer part; the fraction below, from -1 to 18 digits, can be empty in the
        // same way.
        const int whole = digitCount(random) - 4;
        for (int d = 0; d < whole; ++d)
            token += static_cast<char>('0' + digit(random));
        if (form(random) < 8)
        {
            token += '.';
            const int fraction = digitCount(random) - 2;
            for (int d = 0; d < fraction; ++d)
                token += static_cast<char>('0' + digit(random));
        }
        // A bare sign or point is not a number.
        if (token.find_first_of("0123456789") == std::string::npos)
            token += '7';
        // Comes after the digit check, because the exponent's own digits would satisfy that search
        // and let "-.e5" through. The exponent runs from -4 to 5.
        if (form(random) == 0)
            token += "e" + std::to_string(digit(random) - 4);
        tokens.push_back(token);
    }
    // Six tokens fill one data line. The 12 fixed and 3000 random ones make 502 full lines; the
    // modulo wraps round to the first tokens should the count stop being a multiple of six.
    for (std::size_t first = 0; first < tokens.size(); first += 6)
    {
        std::string line;
        std::vector<double> expected;
        for (std::size_t k = first; k < first + 6; ++k)
        {
            const std::string& token = tokens[k % tokens.size()];
            line += token + (k % 2 == 0 ? " " : "\t");
            expected.push_back(std::strtod(token.c_str(), nullptr));
        }
        SCOPED_TRACE(line);
        PointCloud cloud = readText(line + "\n");
        ASSERT_EQ(cloud.points.size(), 1u);
        const double read[6] = {cloud.points[0].x,  cloud.points[0].y,  cloud.points[0].z,
                                cloud.normals[0].x, cloud.normals[0].y, cloud.normals[0].z};
        // Compares bytes because == treats -0.0 and 0.0 as equal and would miss a lost sign.
        for (std::size_t k = 0; k < 6; ++k)
            EXPECT_EQ(std::memcmp(&read[k], &expected[k], sizeof(double)), 0)
                << tokens[(first + k) % tokens.size()];
    }
}

// The block reader joins blocks parsed alone into what one parser gives: points in order, the
// bounds, the last ground line (a later non-finite one refuses the file at its line), and the
// first skipped line, wherever the block boundaries fall. Tiny blocks put a boundary in every
// line.
TEST(XyznReaderTest, BlockReaderMatchesTheSingleThreadedReader)
{
    const std::vector<std::string> texts{
        "",
        "\xEF\xBB\xBF# ground 1.5\n0 0 0 0 0 1\n-0 2 3 0 0 1",
        "# ground 2\n1 2 3 4 5 6\nbad line\n\n7 8 9 1 1 1\n# ground 3\n4 4 4 0 0 1\nx\n",
        "1 1 1 0 0 1\r\n# ground 0.25\r\n2 2 2 0 0 1\r\n1 2 3\r\n# ground nan\r\n# ground 4\r\n",
        "# ground 5\n0 0 0 0 0 1\n# ground inf\n3 3 3 0 0 1\n",
        "# ground 1\n12345678.123456789 -0.000000012345678 1e3 0x10 +4 -5.5\n0.0 -0.0 0 0 0 1\n",
        "  \t\n# comment\n" + std::string(5000, '1') + " 2 3 4 5 6\n9 9 9 9 9 9",
    };
    std::string large = "# ground 0.5\n";
    for (int i = 0; i < 3000; ++i)
    {
        large += std::to_string(i % 97) + "." + std::to_string(i % 1000) + " " +
                 std::to_string(i / 7) + ".5 " + std::to_string(i % 13) + " 0.1 0.2 0.97\n";
        if (i % 701 == 5)
            large += "not a point\n";
        if (i % 1201 == 3)
            large += "# ground " + std::to_string(i) + "\n";
    }
    std::vector<std::string> all = texts;
    all.push_back(large);
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("halvane_blocks_" + std::to_string(::getpid()));
    for (std::size_t t = 0; t < all.size(); ++t)
    {
        {
            std::ofstream out(path, std::ios::binary);
            out << all[t];
        }
        PointCloud expected;
        // Holds the reference read's error, if any, so that the block reads can be required to
        // fail in the same way.
        std::optional<InputError> expectedError;
        ReadReport expectedReport;
        setThreadLimit(1);
        try
        {
            expectedReport = readPointCloud(expected, path);
        }
        catch (const InputError& error)
        {
            expectedError = error;
        }
        // The reference is done; the block reads run with the limit back at 0, which is also what
        // later tests find.
        setThreadLimit(0);
        // One-byte blocks split numbers, CR LF pairs and the byte-order mark; the largest size
        // holds each of these texts in a single block.
        for (std::size_t blockBytes : {1u, 7u, 64u, 1000u, 1u << 20})
        {
            SCOPED_TRACE(testing::Message() << "text " << t << ", blocks of " << blockBytes);
            PointCloud cloud;
            ReadReport report;
            try
            {
                report = readPointCloudInBlocks(cloud, path, blockBytes);
                ASSERT_FALSE(expectedError) << expectedError->reason;
            }
            catch (const InputError& error)
            {
                ASSERT_TRUE(expectedError) << error.reason;
                EXPECT_EQ(error.line, expectedError->line);
                EXPECT_EQ(error.reason, expectedError->reason);
                // After a refusal the line and the reason are the whole expectation; the cloud is
                // not compared.
                continue;
            }
            EXPECT_EQ(report.hasGround, expectedReport.hasGround);
            EXPECT_EQ(report.skippedLines, expectedReport.skippedLines);
            EXPECT_EQ(report.firstSkippedLine, expectedReport.firstSkippedLine);
            EXPECT_EQ(cloud.groundHeight, expected.groundHeight);
            ASSERT_EQ(cloud.points.size(), expected.points.size());
            // Bit for bit (memcmp takes no null pointer, as an empty vector may give).
            for (std::size_t i = 0; i < cloud.points.size(); ++i)
            {
                EXPECT_EQ(std::memcmp(&cloud.points[i], &expected.points[i], sizeof(Vector3)), 0)
                    << i;
                EXPECT_EQ(std::memcmp(&cloud.normals[i], &expected.normals[i], sizeof(Vector3)), 0)
                    << i;
            }
            // The second text has x = 0 and then x = -0, which compare equal, so the sign kept in
            // the bounds depends on the order of comparison. Joining the blocks must make the same
            // choice as the single reader.
            EXPECT_EQ(std::memcmp(&cloud.boundsMin, &expected.boundsMin, sizeof(Vector3)), 0);
            EXPECT_EQ(std::memcmp(&cloud.boundsMax, &expected.boundsMax, sizeof(Vector3)), 0);
        }
    }
    std::filesystem::remove(path);
}

// A pipe cannot be read at offsets: with many threads it is read in turn, to the same points.
TEST(XyznReaderTest, ReadsAPipeWithManyThreads)
{
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("halvane_pipe_" + std::to_string(::getpid()));
    // mkfifo fails if the name already exists, so a leftover has to go first.
    std::filesystem::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    std::string text = "# ground 0.5\n";
    for (int i = 0; i < 20000; ++i)
        text += std::to_string(i) + " 1 2 0 0 1\n";
    // The writer needs its own thread: opening a pipe for writing waits for a reader, and the
    // text, over 200,000 bytes, exceeds the usual pipe capacity, so a single thread would wait for
    // itself.
    std::thread writer(
        [&]
        {
            std::ofstream out(path, std::ios::binary);
            out << text;
        });
    setThreadLimit(0);
    PointCloud cloud;
    ReadReport report = readPointCloud(cloud, path);
    // Joined before the ASSERT below, which may leave the function: destroying a joinable
    // std::thread ends the program, and the lambda still refers to path and text.
    writer.join();
    std::filesystem::remove(path);
    EXPECT_TRUE(report.hasGround);
    EXPECT_EQ(cloud.groundHeight, 0.5);
    ASSERT_EQ(cloud.points.size(), 20000u);
    // Together with the count, the last x shows that the end of the stream arrived and stayed
    // last.
    EXPECT_EQ(cloud.points.back().x, 19999.0);
}
