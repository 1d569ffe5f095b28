// `halvane info` with the real binary: the listing of every input format, text and JSON, the
// real LAZ files against their decompressed LAS, and broken files among good ones.
#include "formats/las_test_file.hpp"
#include "support/json.hpp"
#include "support/scene_files.hpp"
#include "support/test_data.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

void writeBytes(const fs::path& path, const std::string& bytes)
{
    // Binary mode keeps each "\n" a single byte on every platform, so a file holds exactly the
    // string; one already at the path is replaced.
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

bool contains(const std::string& text, const std::string& part)
{
    // An exact, case-sensitive search, so the spaces and newlines in the expected parts count as
    // much as the words.
    return text.find(part) != std::string::npos;
}

// The objects of `halvane info --json` over `files`, which must all be read.
JsonValue infoJson(const std::vector<std::string>& files, const fs::path& workdir)
{
    std::vector<std::string> args = {"info", "--json"};
    args.insert(args.end(), files.begin(), files.end());
    const ProcessResult run = runHalvane(args, workdir);
    // EXPECT rather than ASSERT, because a fatal gtest assertion cannot return out of a function
    // with a result. After a failed run the output is therefore still parsed and handed to the
    // caller, which checks the size before it indexes.
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
    // Even a warning fails here: a run in which every file is read must leave standard error
    // empty.
    EXPECT_EQ(run.standardError, "");
    return parseJson(run.standardOutput);
}

std::vector<double> numbers(const JsonValue& array)
{
    // The values keep the order of the array, so two corners are equal only if they agree axis by
    // axis. They are compared exactly, without a tolerance.
    std::vector<double> values;
    for (const JsonValue& item : array.items)
        values.push_back(item.number);
    return values;
}

// An object of counts ({"2": 10, ...}) as its keys and values, in key order.
std::vector<std::pair<std::string, double>> counts(const JsonValue& object)
{
    // Pairs rather than bare counts, so that one EXPECT_EQ catches a count under the wrong key as
    // well as a wrong count.
    std::vector<std::pair<std::string, double>> values;
    for (const auto& [key, value] : object.members)
        values.emplace_back(key, value.number);
    return values;
}

struct RealPair
{
    // Both paths are relative to the test data and go through testData() before use.
    const char* laz;
    const char* las;
    // The expected numbers are doubles because they are compared directly with the numbers of the
    // parsed JSON.
    double points;
    double pointFormat;
    // A last chunk that is only partly filled counts too: 70840 points in chunks of 50000 are
    // 50000 + 20840, so 2 chunks.
    double chunks;
    const char* firstItem;
};

// The rows cover both families of point formats: 1 and 3 start with a POINT10 item, 6 and 8 with
// POINT14. A new row needs a LAS with the same points in the same coordinates, since the bounds
// must match to the last bit.
const RealPair kRealPairs[] = {
    {"real/laz/simple_fmt3.laz", "real/laz/decompressed/simple_fmt3.las", 1065, 3, 1, "POINT10"},
    {"real/laz/ahn3_cropped_2.laz", "real/laz/decompressed/ahn3_cropped_2.las", 208432, 1, 5,
     "POINT10"},
    {"real/laz/evlr_fmt6.laz", "real/laz/decompressed/evlr_fmt6.las", 1000, 6, 1, "POINT14"},
    {"real/laz/lidarhd_small.laz", "real/las/lidarhd_small.las", 70840, 8, 2, "POINT14"},
};

} // namespace

// Each LAZ and its decompressed LAS give the same points, classes, returns and bounds; the LAZ
// names its compressor, items and chunks, the LAS none.
TEST(InfoCliTest, EachLazAgreesWithItsDecompressedLas)
{
    TemporaryDirectory dir;
    for (const RealPair& pair : kRealPairs)
    {
        SCOPED_TRACE(pair.laz);
        // Both files go into one run, and the objects come back in the order of the arguments: the
        // LAZ is 0, the LAS is 1.
        const JsonValue listing =
            infoJson({testData(pair.laz).string(), testData(pair.las).string()}, dir.path);
        ASSERT_EQ(listing.size(), 2u);
        const JsonValue& laz = listing[0];
        const JsonValue& las = listing[1];
        EXPECT_EQ(laz["file"].text, testData(pair.laz).string());
        EXPECT_EQ(laz["format"].text, "LAZ");
        EXPECT_EQ(las["format"].text, "LAS");
        EXPECT_TRUE(laz["compressed"].boolean);
        EXPECT_FALSE(las["compressed"].boolean);
        // Only the LAZ is held against the table; the loop below ties the LAS to the LAZ, so both
        // are checked against the expected numbers.
        EXPECT_EQ(laz["points"].number, pair.points);
        EXPECT_EQ(laz["point_format"].number, pair.pointFormat);
        for (const char* key : {"points", "point_format", "header_points", "withheld"})
            EXPECT_EQ(laz[key].number, las[key].number) << key;
        EXPECT_EQ(laz["version"].text, las["version"].text);
        for (const char* key : {"classes", "return_numbers", "numbers_of_returns"})
        {
            // Two empty objects would compare equal, so the LAZ must first be shown to have counts
            // at all.
            EXPECT_FALSE(counts(laz[key]).empty()) << key;
            EXPECT_EQ(counts(laz[key]), counts(las[key])) << key;
        }
        // Every point has to be counted under exactly one class: for simple_fmt3 the class counts
        // must add up to 1065.
        double classified = 0;
        for (const auto& [value, count] : counts(laz["classes"]))
            classified += count;
        EXPECT_EQ(classified, pair.points);
        for (const char* corner : {"min", "max"})
        {
            EXPECT_EQ(numbers(laz["bounds"][corner]), numbers(las["bounds"][corner])) << corner;
            // Guards the comparison above, which two empty arrays would also pass.
            EXPECT_EQ(numbers(laz["bounds"][corner]).size(), 3u);
        }
        EXPECT_EQ(laz["laz"]["chunks"].number, pair.chunks);
        EXPECT_EQ(laz["laz"]["items"][0]["name"].text, pair.firstItem);
        EXPECT_TRUE(las["laz"].isNull());
    }
}

// PLY, xyzn and xyz files give their point count and bounds, the PLY its vertex count too.
TEST(InfoCliTest, OtherFormatsGiveTheirCountAndBounds)
{
    TemporaryDirectory dir;
    writeBytes(dir.path / "a.ply", "ply\nformat ascii 1.0\nelement vertex 2\nproperty double x\n"
                                   "property double y\nproperty double z\nend_header\n"
                                   "1.5 2 3\n-4 5.25 6\n");
    writeBytes(dir.path / "a.xyz", "1 2 3\n7 -8 9\n0.5 0 1\n");
    writeBytes(dir.path / "a.xyzn", kGroundScene);
    struct Case
    {
        const char* file;
        const char* format;
        double points;
        std::vector<double> min;
        std::vector<double> max;
    };
    // Each axis has its own minimum and maximum, so a corner need not be a point of the file: in
    // a.ply the minimum (-4, 2, 3) takes x from the second vertex and y and z from the first. The
    // points of a.xyzn all lie at z 1.5, so both its corners have that height.
    const Case cases[] = {
        {"a.ply", "PLY", 2, {-4, 2, 3}, {1.5, 5.25, 6}},
        {"a.xyz", "xyz", 3, {0.5, -8, 1}, {7, 2, 9}},
        {"a.xyzn", "xyzn", 5, {0, 0, 1.5}, {3, 3, 1.5}},
    };
    std::vector<std::string> files;
    for (const Case& c : cases)
        files.push_back(c.file);
    // Goes last, after the table's files, so that the indices of the listing still match those of
    // `cases`; the loop below stops before it.
    files.push_back(testData("real/lidarhd_small.xyzn").string());
    const JsonValue listing = infoJson(files, dir.path);
    ASSERT_EQ(listing.size(), 4u);
    for (std::size_t i = 0; i < 3; ++i)
    {
        const Case& c = cases[i];
        SCOPED_TRACE(c.file);
        EXPECT_EQ(listing[i]["format"].text, c.format);
        EXPECT_EQ(listing[i]["points"].number, c.points);
        EXPECT_EQ(numbers(listing[i]["bounds"]["min"]), c.min);
        EXPECT_EQ(numbers(listing[i]["bounds"]["max"]), c.max);
        EXPECT_FALSE(listing[i]["compressed"].boolean);
        EXPECT_TRUE(listing[i]["crs"].isNull());
    }
    EXPECT_EQ(listing[0]["header_points"].number, 2);
    EXPECT_EQ(listing[2]["ground_height"].number, 1.5);
    // The expected count comes from reading the same file with readSceneFile, so no number has to
    // be kept in step with the data.
    const SceneFile scene = readSceneFile(testData("real/lidarhd_small.xyzn"));
    EXPECT_EQ(listing[3]["points"].number, static_cast<double>(scene.points.size()));
}

// A broken, a missing and a non-LAS file are each reported on standard error by name, and the
// good files around them are still listed, in text and in JSON; the status is 2.
TEST(InfoCliTest, ABrokenFileFailsAndTheOthersStillPrint)
{
    TemporaryDirectory dir;
    const std::string laz = readFileBytes(testData("real/laz/simple_fmt3.laz"));
    // Takes the last 4000 bytes off, leaving the start of the file as it was. The source must be
    // longer than that: the size is unsigned, and a smaller one would wrap round and copy the file
    // whole.
    writeBytes(dir.path / "cut.laz", laz.substr(0, laz.size() - 4000));
    // The extension says LAS but the content is plain text, so the name alone must not get it
    // accepted.
    writeBytes(dir.path / "notes.las", "flown in May\n");
    writeBytes(dir.path / "good.xyz", "1 2 3\n");
    const std::string good = testData("real/laz/simple_fmt3.laz").string();
    // Broken files stand before and between the good ones, so a run that stopped at its first
    // failure would miss both good files. missing.ply is never written.
    const std::vector<std::string> files = {"cut.laz", good, "missing.ply", "notes.las",
                                            "good.xyz"};
    for (bool json : {false, true})
    {
        SCOPED_TRACE(json);
        std::vector<std::string> args = {"info"};
        if (json)
            args.push_back("--json");
        args.insert(args.end(), files.begin(), files.end());
        const ProcessResult run = runHalvane(args, dir.path);
        EXPECT_EQ(run.exitStatus, 2);
        // Each part ends after the colon and space, which fixes the file's name in the message but
        // leaves the wording of the reason free.
        for (const char* bad : {"error: cut.laz: ", "error: missing.ply: ", "error: notes.las: "})
            EXPECT_TRUE(contains(run.standardError, bad)) << run.standardError;
        EXPECT_FALSE(contains(run.standardError, "good.xyz"));
        if (json)
        {
            const JsonValue listing = parseJson(run.standardOutput);
            ASSERT_EQ(listing.size(), 2u);
            EXPECT_EQ(listing[0]["file"].text, good);
            EXPECT_EQ(listing[0]["points"].number, 1065);
            EXPECT_EQ(listing[1]["file"].text, "good.xyz");
        }
        else
        {
            // The newline and indent tie the name to the head of its own block; for good.xyz the
            // leading newline also requires the name to start a line.
            EXPECT_TRUE(contains(run.standardOutput, good + "\n  format"));
            EXPECT_TRUE(contains(run.standardOutput, "\ngood.xyz\n  format"));
            EXPECT_FALSE(contains(run.standardOutput, "cut.laz"));
        }
    }
}

// The text block of a LAZ names its format, compression, items, points, classes, returns and
// coordinate system; the LAS it was decompressed into gives the same system.
TEST(InfoCliTest, TextNamesTheFormatCompressionAndCoordinateSystem)
{
    TemporaryDirectory dir;
    const ProcessResult run = runHalvane({"info", testData("real/laz/lidarhd_small.laz").string(),
                                          testData("real/las/lidarhd_small.las").string()},
                                         dir.path);
    ASSERT_EQ(run.exitStatus, 0) << run.standardError;
    const std::string& text = run.standardOutput;
    // An empty line parts the blocks of two files. They are cut apart there because both give
    // point format 8 and the same coordinate system, so in the whole text one file's line could
    // pass for the other's. The cut takes the last newline of the LAZ block with it.
    const std::size_t second = text.find("\n\n");
    ASSERT_NE(second, std::string::npos);
    const std::string laz = text.substr(0, second);
    const std::string las = text.substr(second + 2);
    // The numbers hang together: the items of 30, 8 and 56 bytes add up to the record of 94, and
    // 70840 points fill one chunk of 50000 and part of a second. Parts without a closing newline
    // leave the rest of their line unchecked.
    for (const char* part :
         {"  format              LAZ (LAS 1.4, compressed), point format 8, records of 94 bytes\n",
          "  compression         layered chunked", "2 chunks of 50000 points",
          "  items               POINT14 version 3 (30 bytes), RGBNIR14 version 3 (8 bytes), "
          "BYTE14 version 3 (56 bytes)\n",
          "  points              70840 read, 70840 in the header, 0 withheld",
          "  bounds              min 870200.01 6617083.28 179.13, max 870299.99 6617145.15 "
          "194.36\n",
          "2 ground", "6 building", "  return number       1: ", "  number of returns   1: ",
          "  crs                 EPSG:2154 (RGF93 v1 / Lambert-93), unit metre, from the WKT "
          "record\n",
          "  wkt                 PROJCS[\"RGF93 v1 / Lambert-93\""})
        EXPECT_TRUE(contains(laz, part)) << part << "\n" << laz;
    EXPECT_TRUE(contains(las, "  format              LAS (LAS 1.4), point format 8")) << las;
    EXPECT_TRUE(contains(las, "  crs                 EPSG:2154 (RGF93 v1 / Lambert-93)")) << las;
    EXPECT_FALSE(contains(las, "compression"));
}

// A system given by GeoTIFF keys is named by its code, and each key is listed with its value.
TEST(InfoCliTest, TextListsTheGeoTiffKeys)
{
    TemporaryDirectory dir;
    LasTestFile las;
    las.points = {LasTestPoint{{1, 2, 3}, 2}, LasTestPoint{{4, 5, 6}, 6}};
    // Each key is its id, where its value lies, a count and the value or an offset. Location 0
    // means that the fourth number is the value itself, as with 28992. Key 3073 points into record
    // 34737 instead: 16 characters from offset 0, the last being the bar that ends the text and is
    // not printed.
    las.records = {{"LASF_Projection", 34735,
                    geoKeyDirectory({{1024, 0, 1, 1}, {3072, 0, 1, 28992}, {3073, 34737, 16, 0}})},
                   {"LASF_Projection", 34737, "Amersfoort / RD|"}};
    writeLasFile(dir.path / "keys.las", las);
    const ProcessResult run = runHalvane({"info", "keys.las"}, dir.path);
    ASSERT_EQ(run.exitStatus, 0) << run.standardError;
    for (const char* part :
         {"  crs                 EPSG:28992 (Amersfoort / RD), from the GeoTIFF keys\n",
          "  geotiff keys        1024 GTModelTypeGeoKey = 1\n",
          "                      3072 ProjectedCSTypeGeoKey = 28992\n",
          "                      3073 PCSCitationGeoKey = \"Amersfoort / RD\"\n"})
        EXPECT_TRUE(contains(run.standardOutput, part)) << part << "\n" << run.standardOutput;
    // The file has no WKT record, so its listing must not have a wkt line either.
    EXPECT_FALSE(contains(run.standardOutput, "  wkt "));
}

// The listing is the same bytes on one thread and on every core.
TEST(InfoCliTest, EveryThreadCountGivesTheSameListing)
{
    TemporaryDirectory dir;
    const std::string file = testData("real/laz/ahn3_cropped_2.laz").string();
    const ProcessResult one = runHalvane({"info", "-j", "1", file}, dir.path);
    const ProcessResult all = runHalvane({"info", file}, dir.path);
    // Fatal, because two runs that failed alike could print the same nothing and pass the
    // comparison below.
    ASSERT_EQ(one.exitStatus, 0) << one.standardError;
    EXPECT_EQ(all.exitStatus, 0);
    EXPECT_EQ(one.standardOutput, all.standardOutput);
}

// Without a file the command is a usage error; its help is its own.
TEST(InfoCliTest, NeedsAFileAndHasItsOwnHelp)
{
    TemporaryDirectory dir;
    const ProcessResult none = runHalvane({"info"}, dir.path);
    EXPECT_EQ(none.exitStatus, 2);
    // Searching backwards from position 0 can only match at the very start, so this checks that
    // the message begins with the program's name.
    EXPECT_EQ(none.standardError.rfind("halvane: ", 0), 0u) << none.standardError;
    const ProcessResult help = runHalvane({"info", "--help"}, dir.path);
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_TRUE(contains(help.standardOutput, "--json")) << help.standardOutput;
    // An option that does not belong to `info` must be absent, which tells its own help from a
    // general one listing every option.
    EXPECT_FALSE(contains(help.standardOutput, "--tile-size"));
}
