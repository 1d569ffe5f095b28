// The CityJSON output of the real scans, read back as a client and a validator would: the file
// validates against the CityJSON 2.0 schemas (Debian's python3-jsonschema), every building but
// a rare one is a valid solid by checks written apart from the tool's, its vertices lie within a
// millimetre of the repaired mesh's, and the metadata names the input's coordinate system.
#include "formats/obj_reader.hpp"
#include "support/city_file_checks.hpp"
#include "support/scene_files.hpp"
#include "support/test_data.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace
{

// hasJsonSchema() and the validator runs share this one interpreter, so the jsonschema module that
// is probed for is also the one that validates.
const std::filesystem::path kPython = "/usr/bin/python3";

// The script is found through the source directory macro because it runs with a test's temporary
// directory as its working directory, where the file to check is named by a relative path.
std::filesystem::path validator()
{
    return std::filesystem::path(HALVANE_SOURCE_DIR) / "tests/city/validate_cityjson.py";
}

// The path is tested first, so a machine without this interpreter never tries to start it. Python
// ends with a non-zero status when the import fails, which turns a missing module into false
// rather than into a failed test.
bool hasJsonSchema(const std::filesystem::path& workdir)
{
    return std::filesystem::exists(kPython) &&
           runProgram(kPython, {"-c", "import jsonschema"}, workdir).exitStatus == 0;
}

// Whether every point of `points` lies within `distance` of one of `places` (a grid of cells
// `distance` wide holds the places; a point looks into the 27 cells around its own).
std::size_t fartherThan(const std::vector<Vector3>& points, const std::vector<Vector3>& places,
                        double distance)
{
    // The result is a count: 0 means that each point has a place near enough. With cells exactly
    // `distance` wide, two points no farther apart than that differ by at most one cell along each
    // axis. At 0.001, x = 0.0124 lies in cell 12 and a place at 0.0131 in cell 13, reached with dx
    // = 1. Narrower cells would need a wider search than -1 to 1.
    std::map<std::tuple<long, long, long>, std::vector<Vector3>> cells;
    auto cellOf = [&](const Vector3& p)
    {
        // floor() keeps the cells equally wide on both sides of zero: -0.0004 / 0.001 goes to cell
        // -1, not 0. lround() then merely converts a value that is already whole.
        return std::make_tuple(std::lround(std::floor(p.x / distance)),
                               std::lround(std::floor(p.y / distance)),
                               std::lround(std::floor(p.z / distance)));
    };
    for (const Vector3& p : places)
        cells[cellOf(p)].push_back(p);
    std::size_t far = 0;
    for (const Vector3& p : points)
    {
        const auto [cx, cy, cz] = cellOf(p);
        bool near = false;
        for (long dx = -1; dx <= 1 && !near; ++dx)
            for (long dy = -1; dy <= 1 && !near; ++dy)
                for (long dz = -1; dz <= 1 && !near; ++dz)
                {
                    // find() leaves the map as it is, where operator[] would add an empty cell for
                    // each neighbour looked up.
                    const auto found = cells.find({cx + dx, cy + dy, cz + dz});
                    if (found == cells.end())
                        continue;
                    for (const Vector3& q : found->second)
                    {
                        const Vector3 d = p - q;
                        // Squared lengths are compared, which saves the square root, and a place
                        // at exactly `distance` counts as near. Once `near` is true the three cell
                        // loops stop as well.
                        near = near || d.x * d.x + d.y * d.y + d.z * d.z <= distance * distance;
                    }
                }
        far += near ? 0 : 1;
    }
    // Without places each point counts as far, but without points the result is 0. A caller that
    // wants two sets to match therefore has to compare their sizes too, or ask in both directions.
    return far;
}

// One scan with the settings it is meshed with. The options go to the CityJSON run and to the OBJ
// run alike, since their vertices can be compared only if both runs build the same mesh.
struct ScanCase
{
    const char* input; // under tests/data
    std::vector<std::string> options;
    int epsg; // the referenceSystem's code; 0 for none
};

} // namespace

// Each scan is run twice, once to CityJSON and once to a repaired OBJ, and the OBJ serves as the
// reference for the vertices. A tool failure ends the test by ASSERT, because the files read
// afterwards would not be there or would be those of the scan before.
TEST(CityJsonCliTest, RealScansGiveValidSolidsNearTheRepairedMesh)
{
    const TemporaryDirectory dir;
    const bool schemas = hasJsonSchema(dir.path);
    // The cases cover three sources of the coordinate system: none for a plain xyzn file, the
    // --crs option, and the LAS file itself, which is run without --crs and must still give 2154.
    const std::vector<ScanCase> cases = {
        {"real/delft_crop.xyzn", {}, 0},
        {"real/delft_crop.xyzn", {"--crs", "EPSG:28992", "-s", "GridLength=1.5"}, 28992},
        {"real/lidarhd_small.xyzn", {}, 0},
        {"real/las/lidarhd_small.las", {}, 2154},
    };
    for (const ScanCase& scan : cases)
    {
        // The number of options tells the two runs of the same scan apart in a failure message:
        // "real/delft_crop.xyzn 0" and "real/delft_crop.xyzn 4".
        SCOPED_TRACE(std::string(scan.input) + " " + std::to_string(scan.options.size()));
        const std::string input = testData(scan.input).string();
        std::vector<std::string> cityArgs = {input,      "-q", "--format",
                                             "cityjson", "-o", "scan.city.json"};
        std::vector<std::string> objArgs = {input, "-q", "--repair", "-o", "scan.obj"};
        cityArgs.insert(cityArgs.end(), scan.options.begin(), scan.options.end());
        objArgs.insert(objArgs.end(), scan.options.begin(), scan.options.end());
        const ProcessResult city = runHalvane(cityArgs, dir.path);
        ASSERT_EQ(city.exitStatus, 0) << city.standardError;
        EXPECT_EQ(withoutFlatGroundWarnings(city.standardError), "");
        const ProcessResult obj = runHalvane(objArgs, dir.path);
        ASSERT_EQ(obj.exitStatus, 0) << obj.standardError;

        const nlohmann::json file =
            nlohmann::json::parse(readFileBytes(dir.path / "scan.city.json"));
        // The file stores vertices as integers, and the transform turns them into world
        // coordinates. It is passed separately because in a stream it stands in the header line
        // and not beside the vertices.
        const CityFileCheck check = checkCityFile(file, file.at("transform"));
        EXPECT_GT(check.buildings, 3u);
        // The message after << is evaluated only when the check fails, and then `faults` holds at
        // least one entry, so front() is never called on an empty list.
        EXPECT_TRUE(check.faults.empty()) << check.faults.front();
        EXPECT_EQ(check.solids + check.multiSurfaces, check.buildings);
        // A building may fall back to a multi-surface, but rarely. With 50 buildings the bound is
        // 49.5, so all 50 must be solids; 100 buildings are the first number at which one may be
        // something else.
        EXPECT_GE(static_cast<double>(check.solids), 0.99 * static_cast<double>(check.buildings));
        EXPECT_FALSE(check.repeatedVertex);
        const Mesh repaired = readObjMesh(dir.path / "scan.obj");
        // Equal counts and nearness in both directions belong together. One direction alone would
        // pass if the other file had extra vertices far away, and nearness alone would pass if
        // several vertices had been merged into one.
        EXPECT_EQ(check.worldVertices.size(), repaired.vertexList.size());
        EXPECT_EQ(fartherThan(check.worldVertices, repaired.vertexList, 0.001), 0u);
        EXPECT_EQ(fartherThan(repaired.vertexList, check.worldVertices, 0.001), 0u);

        const nlohmann::json& metadata = file.at("metadata");
        // This is checked both ways: a scan without a known system must not be given one.
        EXPECT_EQ(metadata.contains("referenceSystem"), scan.epsg != 0);
        if (scan.epsg != 0)
        {
            EXPECT_EQ(metadata["referenceSystem"],
                      "https://www.opengis.net/def/crs/EPSG/0/" + std::to_string(scan.epsg));
        }
        for (const auto& [id, object] : file.at("CityObjects").items())
        {
            const nlohmann::json& a = object.at("attributes");
            // Equality is allowed among the roof heights, since on a flat roof the lowest, the 70
            // % and the highest value may coincide. The ground has to lie strictly below the roof.
            EXPECT_GE(a.at("roofHeightMax").get<double>(), a.at("roofHeight70p").get<double>());
            EXPECT_GE(a.at("roofHeight70p").get<double>(), a.at("roofHeightMin").get<double>());
            EXPECT_GT(a.at("roofHeightMin").get<double>(), a.at("groundHeight").get<double>());
            EXPECT_GT(a.at("footprintArea").get<double>(), 0.0) << id;
            EXPECT_GT(a.at("volume").get<double>(), 0.0) << id;
        }
        if (schemas)
        {
            const ProcessResult valid = runProgram(
                kPython,
                {validator().string(), testData("cityjson/schemas").string(), "scan.city.json"},
                dir.path);
            EXPECT_EQ(valid.exitStatus, 0) << valid.standardOutput << valid.standardError;
        }
    }
    // The skip comes after the loop because GTEST_SKIP returns from the test: inside the loop it
    // would leave the later scans unchecked. A check that failed earlier still makes the test
    // count as failed.
    if (!schemas)
        GTEST_SKIP() << "python3-jsonschema is not installed: the schemas were not checked";
}

// Three ways to choose the format: by the extension alone, by --format alone, and by both when
// they disagree, which must be refused instead of one quietly winning.
TEST(CityJsonCliTest, TheFormatFollowsTheExtensionAndRefusesAnother)
{
    const TemporaryDirectory dir;
    const std::string input = testData("real/lidarhd_small.xyzn").string();
    // Without -o the output is written beside the input, so the scan is copied to keep the test
    // data directory unchanged.
    std::filesystem::copy_file(input, dir.path / "scan.xyzn");
    // The mixed case in the name shows that the extension is recognised whatever its letter case,
    // with no --format to help.
    const ProcessResult byName = runHalvane({"scan.xyzn", "-q", "-o", "named.City.JSON"}, dir.path);
    ASSERT_EQ(byName.exitStatus, 0) << byName.standardError;
    EXPECT_EQ(nlohmann::json::parse(readFileBytes(dir.path / "named.City.JSON"))["type"],
              "CityJSON");
    // With a format and no output name, the name is made from the input's stem and the format's
    // own extension. The checks below make sure that no OBJ and no .prj file appears next to it.
    const ProcessResult beside = runHalvane({"scan.xyzn", "-q", "--format", "cityjson"}, dir.path);
    ASSERT_EQ(beside.exitStatus, 0) << beside.standardError;
    EXPECT_TRUE(std::filesystem::exists(dir.path / "scan.city.json"));
    EXPECT_FALSE(std::filesystem::exists(dir.path / "scan.obj"));
    EXPECT_FALSE(std::filesystem::exists(dir.path / "scan.prj"));
    const ProcessResult refused =
        runHalvane({"scan.xyzn", "--format", "cityjson", "-o", "scan.json"}, dir.path);
    EXPECT_EQ(refused.exitStatus, 2);
    EXPECT_NE(refused.standardError.find("--output scan.json: the extension .json does not fit "
                                         "the format cityjson (expected .city.json)"),
              std::string::npos)
        << refused.standardError;
}

namespace
{

// The lines of a file, without their newlines.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // The loop ends at the end of the text, so a final newline adds no empty line: "a\nb\n" gives
    // "a" and "b", and an empty text gives no lines at all.
    while (start < text.size())
    {
        const std::size_t end = text.find('\n', start);
        // For a last line without a newline `end` is npos, and substr() cuts the too large length
        // down to what is left.
        lines.push_back(text.substr(start, end - start));
        // npos + 1 would wrap to 0 and start again at the first line for ever, hence the separate
        // case.
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

} // namespace

TEST(CityJsonCliTest, StreamHoldsOneValidFeatureABuilding)
{
    const TemporaryDirectory dir;
    const ProcessResult run = runHalvane({testData("real/las/lidarhd_small.las").string(), "-q",
                                          "--format", "cityjsonl", "-o", "scan.city.jsonl"},
                                         dir.path);
    ASSERT_EQ(run.exitStatus, 0) << run.standardError;
    const std::vector<std::string> lines = linesOf(readFileBytes(dir.path / "scan.city.jsonl"));
    // The header and at least three buildings. As an ASSERT it also guards front() on the next
    // line against an empty list.
    ASSERT_GT(lines.size(), 3u);
    const nlohmann::json header = nlohmann::json::parse(lines.front());
    EXPECT_EQ(header["type"], "CityJSON");
    EXPECT_EQ(header["CityObjects"], nlohmann::json::object());
    EXPECT_EQ(header["metadata"]["referenceSystem"], "https://www.opengis.net/def/crs/EPSG/0/2154");
    for (std::size_t k = 1; k < lines.size(); ++k)
    {
        const nlohmann::json feature = nlohmann::json::parse(lines[k]);
        EXPECT_EQ(feature["type"], "CityJSONFeature");
        EXPECT_EQ(feature["id"], "building_" + std::to_string(k));
        // A feature carries its own vertices but no transform, so the header's is used for each
        // line.
        const CityFileCheck check = checkCityFile(feature, header.at("transform"));
        EXPECT_EQ(check.buildings, 1u);
        // Here the count can be wrong while `faults` is empty, for instance when the building is a
        // multi-surface, so the message has to test for that before calling front().
        EXPECT_EQ(check.solids, 1u) << (check.faults.empty() ? "" : check.faults.front());
        EXPECT_GT(feature["CityObjects"].begin()->at("attributes").at("pointCount"), 0);
    }
    if (hasJsonSchema(dir.path))
    {
        const ProcessResult valid =
            runProgram(kPython,
                       {validator().string(), testData("cityjson/schemas").string(),
                        "scan.city.jsonl", "--seq"},
                       dir.path);
        EXPECT_EQ(valid.exitStatus, 0) << valid.standardOutput << valid.standardError;
    }
}

// The same scene takes two ways to a stream: split, meshed tile by tile and merged, or meshed at
// once and sent through the same merge. Equal lines then mean that cutting the scene left no trace
// in the buildings.
TEST(CityJsonCliTest, TiledStreamHoldsEachBuildingOnceAsTheWholeMeshGivesIt)
{
    const TemporaryDirectory dir;
    const std::string scan = testData("real/delft_crop.xyzn").string();
    // Tiles of 2 x 2 blocks of 8 cells: 16 m, narrower than the larger buildings.
    const ProcessResult split =
        runHalvane({"-q", "tile", "split", scan, "-d", "tiles", "--tile-blocks", "2", "-s",
                    "MaxLevel=3", "-s", "GridOrigin=0,0"},
                   dir.path);
    ASSERT_EQ(split.exitStatus, 0) << split.standardError;
    const nlohmann::json manifest =
        nlohmann::json::parse(readFileBytes(dir.path / "tiles/tiles.json"));
    // Each tile is meshed by a process of its own, named by its index in the manifest. The merge
    // comes after the loop because it needs the result of each tile.
    for (std::size_t tile = 0; tile < manifest.at("tiles").size(); ++tile)
    {
        const ProcessResult meshed = runHalvane(
            {"-q", "tile", "mesh", "tiles/tiles.json", "--tile", std::to_string(tile)}, dir.path);
        ASSERT_EQ(meshed.exitStatus, 0) << meshed.standardError;
    }
    const ProcessResult tiled = runHalvane(
        {"-q", "merge", "tiles/tiles.json", "--format", "cityjsonl", "-o", "tiled.city.jsonl"},
        dir.path);
    ASSERT_EQ(tiled.exitStatus, 0) << tiled.standardError;
    // The whole scene meshed at once on the same grid, through the same merge.
    const ProcessResult whole = runHalvane(
        {scan, "-q", "-s", "MaxLevel=3", "-s", "GridOrigin=0,0", "-o", "whole.obj"}, dir.path);
    ASSERT_EQ(whole.exitStatus, 0) << whole.standardError;
    // An OBJ read by itself comes without the manifest, so the ground height found by the split is
    // handed to the second merge as a setting. to_string() writes it with six decimals.
    const std::string ground = std::to_string(manifest.at("ground_height").get<double>());
    const ProcessResult wholeStream =
        runHalvane({"-q", "merge", "whole.obj", "--format", "cityjsonl", "-s",
                    "GroundHeight=" + ground, "-o", "whole.city.jsonl"},
                   dir.path);
    ASSERT_EQ(wholeStream.exitStatus, 0) << wholeStream.standardError;

    std::vector<std::string> tiledLines = linesOf(readFileBytes(dir.path / "tiled.city.jsonl"));
    std::vector<std::string> wholeLines = linesOf(readFileBytes(dir.path / "whole.city.jsonl"));
    ASSERT_GT(tiledLines.size(), 5u);
    // Must be an ASSERT: the loop below indexes both lists with the same k.
    ASSERT_EQ(tiledLines.size(), wholeLines.size());
    const nlohmann::json header = nlohmann::json::parse(tiledLines.front());
    std::size_t acrossBorders = 0;
    for (std::size_t k = 1; k < tiledLines.size(); ++k)
    {
        SCOPED_TRACE(k);
        // The text is compared byte for byte, so ids, order, vertices and attributes must all
        // agree, not just the shapes.
        EXPECT_EQ(tiledLines[k], wholeLines[k]);
        const nlohmann::json feature = nlohmann::json::parse(tiledLines[k]);
        const CityFileCheck check = checkCityFile(feature, header.at("transform"));
        EXPECT_EQ(check.buildings, 1u);
        EXPECT_TRUE(check.faults.empty()) << check.faults.front();
        double low = 1e300;
        double high = -1e300;
        for (const Vector3& p : check.worldVertices)
        {
            low = std::min(low, p.x);
            high = std::max(high, p.x);
        }
        // With the origin at 0 the tile borders in x lie at multiples of 16. A building from x =
        // 30.2 to 33.0 spans tiles 1 and 2 and is counted; one from 17 to 31 stays in tile 1 and
        // is not. Borders in y are not looked at, so the count is a lower bound.
        acrossBorders += std::floor(low / 16.0) != std::floor(high / 16.0) ? 1 : 0;
    }
    // Without buildings that cross a border the comparison above would say nothing about joining
    // tiles, so the scene must supply some.
    EXPECT_GT(acrossBorders, 2u);
}

TEST(CityJsonCliTest, NamedBuildingsOfAnObjAreTheCityJsonBuildings)
{
    const TemporaryDirectory dir;
    const std::string scan = testData("real/delft_crop.xyzn").string();
    const ProcessResult named =
        runHalvane({scan, "-q", "--repair", "--name-buildings", "-o", "named.obj"}, dir.path);
    ASSERT_EQ(named.exitStatus, 0) << named.standardError;
    const ProcessResult plain = runHalvane({scan, "-q", "--repair", "-o", "plain.obj"}, dir.path);
    ASSERT_EQ(plain.exitStatus, 0) << plain.standardError;
    const ProcessResult city = runHalvane({scan, "-q", "-o", "scan.city.json"}, dir.path);
    ASSERT_EQ(city.exitStatus, 0) << city.standardError;
    const ProcessResult ply =
        runHalvane({scan, "-q", "--repair", "--name-buildings", "-o", "named.ply"}, dir.path);
    ASSERT_EQ(ply.exitStatus, 0) << ply.standardError;

    const nlohmann::json file = nlohmann::json::parse(readFileBytes(dir.path / "scan.city.json"));
    const nlohmann::json& transform = file.at("transform");
    // This brings an OBJ coordinate back to the integer the CityJSON file stores, in steps of
    // 0.001: with a translate of 100, the value 100.25 becomes 250. Rounding absorbs the small
    // error of the subtraction and division, so that points can be compared exactly.
    auto step = [&](double value, int axis)
    { return std::llround((value - transform["translate"][axis].get<double>()) / 0.001); };
    // Each building's triangles as sorted triples of integer points, from the OBJ's "o" groups
    // and from the CityJSON's roof and wall surfaces.
    using Point = std::array<long long, 3>;
    using Face = std::array<Point, 3>;
    // Sets keyed by building name make the comparison independent of the order of faces in either
    // file. Sorting the corners of each face also drops its starting corner and its winding, so
    // orientation is not tested here.
    std::map<std::string, std::set<Face>> fromObj;
    std::vector<Point> vertices;
    std::string current;
    std::size_t plainLines = 0;
    std::istringstream lines(readFileBytes(dir.path / "named.obj"));
    for (std::string line; std::getline(lines, line);)
    {
        std::istringstream words(line);
        std::string tag;
        words >> tag;
        if (tag == "o")
        {
            words >> current;
            continue;
        }
        // The o lines have already left the loop body, so this counts the lines that the OBJ
        // without names should have as well.
        ++plainLines;
        if (tag == "v")
        {
            double x = 0, y = 0, z = 0;
            words >> x >> y >> z;
            vertices.push_back({step(x, 0), step(y, 1), step(z, 2)});
        }
        else if (tag == "f")
        {
            ASSERT_FALSE(current.empty()) << "a face before the first o line";
            Face face;
            for (Point& corner : face)
            {
                std::size_t index = 0;
                words >> index;
                // OBJ indices start at 1 and the list at 0. The vertex must already have been
                // read, so the v lines have to come before the faces that use them.
                corner = vertices[index - 1];
            }
            std::sort(face.begin(), face.end());
            fromObj[current].insert(face);
        }
    }
    std::map<std::string, std::set<Face>> fromCity;
    for (const auto& [id, object] : file.at("CityObjects").items())
    {
        const nlohmann::json& geometry = object.at("geometry").at(0);
        // A Solid nests its surfaces one level deeper, inside a list of shells, of which the first
        // is the outer one. A MultiSurface lists them directly.
        const nlohmann::json& surfaces = geometry.at("type") == "Solid"
                                             ? geometry.at("boundaries").at(0)
                                             : geometry.at("boundaries");
        for (const nlohmann::json& surface : surfaces)
        {
            // Roof and wall surfaces are single rings of three corners. A surface with holes or
            // more corners is no mesh triangle and has no counterpart among the OBJ's faces.
            if (surface.size() != 1 || surface[0].size() != 3)
                continue; // a floor
            Face face;
            for (std::size_t c = 0; c < 3; ++c)
            {
                const nlohmann::json& p = file.at("vertices").at(surface[0][c].get<std::size_t>());
                face[c] = {p[0].get<long long>(), p[1].get<long long>(), p[2].get<long long>()};
            }
            std::sort(face.begin(), face.end());
            fromCity[id].insert(face);
        }
    }
    EXPECT_EQ(fromObj.size(), file.at("CityObjects").size());
    // Both the names and the triangles under each name must agree, since the maps are keyed by the
    // building's id.
    EXPECT_EQ(fromObj, fromCity);
    // Only the order of the faces and the o lines differ from the OBJ without names.
    const std::string plainText = readFileBytes(dir.path / "plain.obj");
    EXPECT_EQ(plainLines,
              static_cast<std::size_t>(std::count(plainText.begin(), plainText.end(), '\n')));
    EXPECT_EQ(plainText.find("\no "), std::string::npos);
    const std::string plyText = readFileBytes(dir.path / "named.ply");
    // The search is limited to the header, the part of a PLY file that is text in each of its
    // variants.
    const std::string plyHeader = plyText.substr(0, plyText.find("end_header"));
    EXPECT_NE(plyHeader.find("comment building_1 0\n"), std::string::npos);
    // The space after the number keeps building_4 from being found inside building_42.
    EXPECT_NE(plyHeader.find("comment building_" + std::to_string(fromObj.size()) + " "),
              std::string::npos);
}

// In terrain mode each building of the generator's hillside (on a 30 % slope, and on a curved
// relief) is a valid solid whose floor follows its wall feet down the slope, every floor corner a
// corner of a wall foot, and the terrain faces are one TINRelief; the file validates.
TEST(CityJsonCliTest, TerrainBuildingsStandOnTheirWallFeet)
{
    const TemporaryDirectory dir;
    const bool schemas = hasJsonSchema(dir.path);
    const std::vector<std::vector<std::string>> reliefs = {{"--relief", "slope", "--slope", "0.3"},
                                                           {"--relief", "curved"}};
    for (const std::vector<std::string>& relief : reliefs)
    {
        SCOPED_TRACE(relief[1]);
        std::vector<std::string> sceneArgs = {"--scene",  "hillside", "--spacing", "0.5",
                                              "--format", "las",      "--output",  "hill.las"};
        sceneArgs.insert(sceneArgs.end(), relief.begin(), relief.end());
        const ProcessResult scene = runProgram(HALVANE_SCENE_BINARY, sceneArgs, dir.path);
        ASSERT_EQ(scene.exitStatus, 0) << scene.standardError;
        const ProcessResult run = runHalvane(
            {"hill.las", "-q", "--terrain", "--format", "cityjson", "-o", "hill.city.json"},
            dir.path);
        ASSERT_EQ(run.exitStatus, 0) << run.standardError;
        EXPECT_EQ(run.standardError, "");
        const nlohmann::json file =
            nlohmann::json::parse(readFileBytes(dir.path / "hill.city.json"));
        const CityFileCheck check = checkCityFile(file, file.at("transform"));
        EXPECT_EQ(check.buildings, 5u);
        EXPECT_EQ(check.solids, 5u) << (check.faults.empty() ? "" : check.faults.front());
        EXPECT_FALSE(check.repeatedVertex);

        const nlohmann::json& vertices = file.at("vertices");
        std::size_t reliefObjects = 0;
        std::size_t slopedFloors = 0;
        for (const auto& [id, object] : file.at("CityObjects").items())
        {
            const nlohmann::json& geometry = object.at("geometry").at(0);
            // The terrain is a city object like the buildings, but it has no floor or walls to
            // compare, so it is counted and passed over.
            if (object.at("type") == "TINRelief")
            {
                ++reliefObjects;
                EXPECT_EQ(geometry.at("type"), "CompositeSurface");
                EXPECT_GT(geometry.at("boundaries").size(), 100u);
                continue;
            }
            ASSERT_EQ(geometry.at("type"), "Solid") << id;
            const nlohmann::json& shell = geometry.at("boundaries").at(0);
            const nlohmann::json& values = geometry.at("semantics").at("values").at(0);
            const nlohmann::json& kinds = geometry.at("semantics").at("surfaces");
            std::set<int> wallCorners;
            std::set<int> floorCorners;
            for (std::size_t s = 0; s < shell.size(); ++s)
            {
                // The semantics are indirect: entry s of `values` is an index into the list of
                // surface kinds. If values[s] is 2, surface s has the type of surfaces[2].
                const std::string kind = kinds.at(values.at(s).get<std::size_t>()).at("type");
                // Each ring is visited, so the corners of holes in a floor count too. Whatever is
                // not a GroundSurface goes into wallCorners, roof corners included.
                for (const nlohmann::json& ring : shell[s])
                    for (const nlohmann::json& v : ring)
                        (kind == "GroundSurface" ? floorCorners : wallCorners).insert(v.get<int>());
            }
            // minmax_element() below returns end() for an empty set, which must not be
            // dereferenced, so a building without a floor stops the test here.
            ASSERT_FALSE(floorCorners.empty()) << id;
            std::set<std::int64_t> floorHeights;
            for (const int v : floorCorners)
            {
                EXPECT_TRUE(wallCorners.count(v) == 1) << id << " floor corner " << v;
                floorHeights.insert(vertices.at(static_cast<std::size_t>(v)).at(2).get<long>());
            }
            // On a 30 % slope a footprint of 15 m or more drops several metres.
            const auto [low, high] = std::minmax_element(floorHeights.begin(), floorHeights.end());
            // Heights are integers in steps of 0.001, so 1000 stands for one metre. A footprint 15
            // m long on the 30 % slope drops 4.5 m, or 4500 steps, well past the limit.
            slopedFloors += *high - *low > 1000 ? 1 : 0;
            // The attribute must be the lowest floor corner in world height: with a translate of
            // 50 and a lowest step of 1200 it is 51.2.
            EXPECT_DOUBLE_EQ(object.at("attributes").at("groundHeight").get<double>(),
                             file.at("transform").at("translate").at(2).get<double>() +
                                 0.001 * static_cast<double>(*low))
                << id;
        }
        EXPECT_EQ(reliefObjects, 1u);
        // On the even slope all five floors must be tilted. The curved relief may be nearly level
        // under some buildings, so one is enough there.
        EXPECT_GE(slopedFloors, relief[1] == "slope" ? 5u : 1u);
        if (schemas)
        {
            const ProcessResult valid = runProgram(
                kPython,
                {validator().string(), testData("cityjson/schemas").string(), "hill.city.json"},
                dir.path);
            EXPECT_EQ(valid.exitStatus, 0) << valid.standardOutput << valid.standardError;
        }
    }
}

// The real LAS scan in terrain mode: where the ground steps beside a wall the mesh stands a fin
// of wall on the terrain, which the floor leaves out and closes under the wall; every building is
// a valid solid and the file validates.
TEST(CityJsonCliTest, TerrainScanBuildingsAreAllSolids)
{
    const TemporaryDirectory dir;
    const ProcessResult run =
        runHalvane({testData("real/las/lidarhd_small.las").string(), "-q", "--terrain", "--format",
                    "cityjson", "-o", "scan.city.json"},
                   dir.path);
    ASSERT_EQ(run.exitStatus, 0) << run.standardError;
    EXPECT_EQ(run.standardError, "");
    const nlohmann::json file = nlohmann::json::parse(readFileBytes(dir.path / "scan.city.json"));
    const CityFileCheck check = checkCityFile(file, file.at("transform"));
    EXPECT_GE(check.buildings, 4u);
    // Stricter than the 99 % asked of the runs without terrain: here no building may fall back to
    // a multi-surface.
    EXPECT_EQ(check.solids, check.buildings) << (check.faults.empty() ? "" : check.faults.front());
    EXPECT_EQ(file.at("metadata").at("referenceSystem"),
              "https://www.opengis.net/def/crs/EPSG/0/2154");
    if (hasJsonSchema(dir.path))
    {
        const ProcessResult valid = runProgram(
            kPython,
            {validator().string(), testData("cityjson/schemas").string(), "scan.city.json"},
            dir.path);
        EXPECT_EQ(valid.exitStatus, 0) << valid.standardOutput << valid.standardError;
    }
}

namespace
{

// The JSON chunk of a GLB file.
nlohmann::json glbJson(const std::string& bytes)
{
    // A 12-byte file header comes first, then the chunk's length and type at 4 bytes each, so the
    // JSON starts at byte 20. The length is copied with memcpy() because the string's bytes need
    // not be aligned for an integer; it is read as little-endian, in the machine's own order.
    std::uint32_t length = 0;
    std::memcpy(&length, bytes.data() + 12, sizeof length);
    return nlohmann::json::parse(bytes.substr(20, length));
}

void writeText(const std::filesystem::path& path, const std::string& text)
{
    // The stream closes when the function returns, so the text is complete on disk before a tool
    // run opens the file.
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A triangle takes three indices, so equal sums mean equal numbers of faces, however these are
// divided among meshes and primitives.
std::size_t glbIndexCount(const nlohmann::json& gltf)
{
    std::size_t count = 0;
    for (const nlohmann::json& mesh : gltf["meshes"])
        for (const nlohmann::json& primitive : mesh["primitives"])
            count += gltf["accessors"][primitive["indices"].get<std::size_t>()]["count"]
                         .get<std::size_t>();
    return count;
}

} // namespace

// With --name-buildings a GLB has a node and mesh a building, named as the CityJSON of the same
// run names them, with roof and wall faces alone, then the faces of no building (a terrain
// run's ground, sides and base) as "other"; the named GLB holds the same faces as the plain one.
TEST(CityJsonCliTest, NamedBuildingsOfAGlbAreTheCityJsonBuildings)
{
    const TemporaryDirectory dir;
    struct GlbCase
    {
        const char* input;
        std::vector<std::string> options;
        bool other; // faces of no building stand in "other"
    };
    const std::vector<GlbCase> cases = {{"real/delft_crop.xyzn", {"--repair"}, false},
                                        {"real/las/lidarhd_small.las", {"--terrain"}, true}};
    for (const GlbCase& scan : cases)
    {
        SCOPED_TRACE(scan.input);
        // The scan's options are added to each of the three runs, so that the named GLB, the plain
        // GLB and the CityJSON describe the same mesh.
        auto run = [&](std::vector<std::string> args)
        {
            args.insert(args.begin(), {testData(scan.input).string(), "-q"});
            args.insert(args.end(), scan.options.begin(), scan.options.end());
            const ProcessResult result = runHalvane(args, dir.path);
            EXPECT_EQ(result.exitStatus, 0) << result.standardError;
        };
        run({"--name-buildings", "-o", "named.glb"});
        run({"-o", "plain.glb"});
        run({"-o", "scan.city.json"});
        const nlohmann::json named = glbJson(readFileBytes(dir.path / "named.glb"));
        const nlohmann::json plain = glbJson(readFileBytes(dir.path / "plain.glb"));
        const nlohmann::json city =
            nlohmann::json::parse(readFileBytes(dir.path / "scan.city.json"));
        std::size_t buildings = 0;
        // In terrain mode the CityObjects also hold the relief, which must not add to the number
        // of expected names.
        for (const auto& [id, object] : city.at("CityObjects").items())
            buildings += object.at("type") == "Building" ? 1 : 0;
        ASSERT_GT(buildings, 3u);

        std::vector<std::string> expected;
        for (std::size_t k = 1; k <= buildings; ++k)
            expected.push_back("building_" + std::to_string(k));
        if (scan.other)
            expected.emplace_back("other");
        std::vector<std::string> nodeNames;
        // Node 0 is the root, and its children are read in their stored order, because the
        // comparison with `expected` below tests the order as well as the names.
        for (const nlohmann::json& child : named["nodes"][0]["children"])
        {
            const nlohmann::json& node = named["nodes"][child.get<std::size_t>()];
            nodeNames.push_back(node["name"]);
            const nlohmann::json& mesh = named["meshes"][node["mesh"].get<std::size_t>()];
            EXPECT_EQ(mesh["name"], node["name"]);
            // The remaining faces include ground, which has neither the roof nor the wall
            // material, so the material check is left out for them.
            if (nodeNames.back() == "other")
                continue;
            for (const nlohmann::json& primitive : mesh["primitives"])
            {
                const std::string material =
                    named["materials"][primitive["material"].get<std::size_t>()]["name"];
                EXPECT_TRUE(material == "roof" || material == "wall") << material;
            }
        }
        // Comparing the whole list also proves that "other" comes last, and that it is absent when
        // each face belongs to a building.
        EXPECT_EQ(nodeNames, expected);
        EXPECT_EQ(glbIndexCount(named), glbIndexCount(plain));
        EXPECT_EQ(plain["nodes"][1]["name"], "mesh");
    }
}

// merge --crs names the stream's referenceSystem (EPSG:N, or a WKT file); without it there is
// none, and a file without a system is refused by name.
TEST(CityJsonCliTest, MergeTakesTheSystemOfCrs)
{
    const TemporaryDirectory dir;
    const ProcessResult whole = runHalvane(
        {testData("real/delft_crop.xyzn").string(), "-q", "--repair", "-o", "whole.obj"}, dir.path);
    ASSERT_EQ(whole.exitStatus, 0) << whole.standardError;
    // The system has to be found through the AUTHORITY entry, which gives the same code as
    // EPSG:28992 in the case before.
    writeText(dir.path / "rd.prj", "PROJCS[\"Amersfoort / RD New\",AUTHORITY[\"EPSG\",\"28992\"]]");
    writeText(dir.path / "empty.prj", "no system here");
    struct CrsCase
    {
        std::vector<std::string> crs;
        std::string system; // the referenceSystem; empty for none
        int exitStatus;
    };
    const std::vector<CrsCase> cases = {
        {{}, "", 0},
        {{"--crs", "EPSG:28992"}, "https://www.opengis.net/def/crs/EPSG/0/28992", 0},
        {{"--crs", "rd.prj"}, "https://www.opengis.net/def/crs/EPSG/0/28992", 0},
        {{"--crs", "empty.prj"}, "", 2},
    };
    for (const CrsCase& c : cases)
    {
        SCOPED_TRACE(c.crs.empty() ? "none" : c.crs[1]);
        // The output of the case before is removed first. Otherwise the refused case would find an
        // old file where there must be none, and a run that wrote nothing could pass on old
        // content.
        std::filesystem::remove(dir.path / "whole.city.jsonl");
        std::vector<std::string> args = {"-q",        "merge", "whole.obj",       "--format",
                                         "cityjsonl", "-o",    "whole.city.jsonl"};
        args.insert(args.end(), c.crs.begin(), c.crs.end());
        const ProcessResult merged = runHalvane(args, dir.path);
        ASSERT_EQ(merged.exitStatus, c.exitStatus) << merged.standardError;
        if (c.exitStatus != 0)
        {
            EXPECT_NE(merged.standardError.find("empty.prj"), std::string::npos)
                << merged.standardError;
            EXPECT_FALSE(std::filesystem::exists(dir.path / "whole.city.jsonl"));
            continue;
        }
        const nlohmann::json header =
            nlohmann::json::parse(linesOf(readFileBytes(dir.path / "whole.city.jsonl")).front());
        // Without --crs the stream must not name a system at all, since the OBJ it is made from
        // states none.
        EXPECT_EQ(header["metadata"].contains("referenceSystem"), !c.system.empty());
        if (!c.system.empty())
        {
            EXPECT_EQ(header["metadata"]["referenceSystem"], c.system);
        }
    }
}
