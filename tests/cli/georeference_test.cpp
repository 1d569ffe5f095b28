// The coordinate system through the real binary: read from a LAS file or set with --crs, named in
// the report, a .prj beside an OBJ or PLY and a GLB's extras; the GLB's local vertices with their
// offset; and the metric length defaults taken in the unit of an input in feet.
#include "formats/las_test_file.hpp"
#include "support/scene_files.hpp"
#include "support/test_data.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

const std::string kRdNewWkt =
    R"w(PROJCS["Amersfoort / RD New",GEOGCS["Amersfoort",DATUM["Amersfoort",SPHEROID[)w"
    R"w("Bessel 1841",6377397.155,299.1528128,AUTHORITY["EPSG","7004"]],AUTHORITY["EPSG",)w"
    R"w("6289"]],PRIMEM["Greenwich",0,AUTHORITY["EPSG","8901"]],UNIT["degree",)w"
    R"w(0.0174532925199433,AUTHORITY["EPSG","9122"]],AUTHORITY["EPSG","4289"]],)w"
    R"w(PROJECTION["Oblique_Stereographic"],PARAMETER["latitude_of_origin",52.1561605555556],)w"
    R"w(PARAMETER["central_meridian",5.38763888888889],PARAMETER["scale_factor",0.9999079],)w"
    R"w(PARAMETER["false_easting",155000],PARAMETER["false_northing",463000],)w"
    R"w(UNIT["metre",1,AUTHORITY["EPSG","9001"]],AXIS["Easting",EAST],AXIS["Northing",NORTH],)w"
    R"w(AUTHORITY["EPSG","28992"]])w";

void writeText(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

nlohmann::json reportOf(const fs::path& path)
{
    return nlohmann::json::parse(readFileBytes(path))["inputs"][0];
}

// The JSON chunk of a GLB file.
nlohmann::json glbJson(const fs::path& path)
{
    const std::string bytes = readFileBytes(path);
    if (bytes.size() < 20 || bytes.substr(0, 4) != "glTF")
        throw std::runtime_error(path.string() + " is no GLB file");
    std::uint32_t length = 0;
    std::memcpy(&length, bytes.data() + 12, sizeof length);
    return nlohmann::json::parse(bytes.substr(20, length));
}

// The points of the generator's box scene, shifted by `shift` and each coordinate divided by
// `unit` (the metres of the file's unit), as a LAS 1.4 file with `records` (ground class 2,
// building class 6).
void writeBoxLas(const fs::path& dir, const fs::path& path, const Vector3& shift, double unit,
                 const std::vector<LasTestRecord>& records)
{
    const fs::path scene = writeScene(dir, "box_points", {"--scene", "box", "--spacing", "0.4"});
    const SceneFile points = readSceneFile(scene);
    LasTestFile las;
    las.versionMinor = 4;
    las.pointFormat = 6;
    las.scale[0] = las.scale[1] = las.scale[2] = 0.001;
    las.offset[0] = std::floor(shift.x / unit);
    las.offset[1] = std::floor(shift.y / unit);
    las.vlrCount = 0;
    las.records = records;
    for (const Vector3& p : points.points)
        las.points.push_back({(p + shift) * (1.0 / unit),
                              static_cast<std::uint8_t>(p.z == points.groundHeight ? 2 : 6)});
    writeLasFile(path, las);
}

LasTestRecord wktRecord(const std::string& wkt)
{
    return {"LASF_Projection", 2112, wkt + '\0'};
}

// GeoTIFF keys of a projected system in `unitCode` (9001 metre, 9002 foot, 9003 US survey foot).
std::vector<LasTestRecord> geoKeyRecords(int epsg, int unitCode)
{
    return {{"LASF_Projection", 34735,
             geoKeyDirectory({{1024, 0, 1, 1},
                              {3072, 0, 1, static_cast<std::uint16_t>(epsg)},
                              {3076, 0, 1, static_cast<std::uint16_t>(unitCode)}})}};
}

} // namespace

// A LAS file's WKT goes, as it stands, into a .prj beside an OBJ or PLY, into a GLB's extras, and
// its code into the report. A file without a system gets no .prj and a null in the report; an
// input refused writes no .prj, as it writes no mesh.
TEST(GeoreferenceTest, LasSystemReachesThePrjTheReportAndTheGlb)
{
    TemporaryDirectory dir;
    writeBoxLas(dir.path, dir.path / "rd.las", {155000.25, 463000.5, 0}, 1.0,
                {wktRecord(kRdNewWkt)});
    writeBoxLas(dir.path, dir.path / "plain.las", {155000.25, 463000.5, 0}, 1.0, {});

    ProcessResult obj = runHalvane({"rd.las", "--report", "obj.json"}, dir.path);
    ASSERT_EQ(obj.exitStatus, 0) << obj.standardError;
    EXPECT_EQ(readFileBytes(dir.path / "rd.prj"), kRdNewWkt);
    EXPECT_EQ(reportOf(dir.path / "obj.json")["crs"], "EPSG:28992");

    fs::create_directory(dir.path / "ply");
    ProcessResult ply = runHalvane({"rd.las", "-o", "ply/mesh.ply"}, dir.path);
    ASSERT_EQ(ply.exitStatus, 0) << ply.standardError;
    EXPECT_EQ(readFileBytes(dir.path / "ply/mesh.prj"), kRdNewWkt);

    fs::create_directory(dir.path / "glb");
    ProcessResult glb = runHalvane({"rd.las", "-o", "glb/rd.glb"}, dir.path);
    ASSERT_EQ(glb.exitStatus, 0) << glb.standardError;
    EXPECT_FALSE(fs::exists(dir.path / "glb/rd.prj"));
    const nlohmann::json extras = glbJson(dir.path / "glb/rd.glb")["asset"]["extras"];
    EXPECT_EQ(extras["crs"], "EPSG:28992");
    EXPECT_EQ(extras["crs_wkt"], kRdNewWkt);

    ProcessResult plain = runHalvane({"plain.las", "--report", "plain.json"}, dir.path);
    ASSERT_EQ(plain.exitStatus, 0) << plain.standardError;
    EXPECT_TRUE(fs::exists(dir.path / "plain.obj"));
    EXPECT_FALSE(fs::exists(dir.path / "plain.prj"));
    EXPECT_TRUE(reportOf(dir.path / "plain.json")["crs"].is_null());

    // a grid too fine for memory: the input is refused, nothing written
    fs::create_directory(dir.path / "refused");
    ProcessResult refused =
        runHalvane({"rd.las", "-s", "GridLength=0.00001", "-o", "refused/rd.obj"}, dir.path);
    EXPECT_EQ(refused.exitStatus, 2) << refused.standardError;
    EXPECT_FALSE(fs::exists(dir.path / "refused/rd.obj"));
    EXPECT_FALSE(fs::exists(dir.path / "refused/rd.prj"));
}

// --crs names the system of an xyzn input, which has none of its own, and overrides a LAS file's:
// an EPSG code is named in the report and a GLB but makes no .prj (no WKT is made up for it); a
// WKT file goes into the .prj. The OBJ's bytes stay those of a run without it.
TEST(GeoreferenceTest, CrsOptionSetsTheSystemOfEveryInput)
{
    TemporaryDirectory dir;
    writeScene(dir.path, "box", {"--scene", "box", "--spacing", "0.5"});
    ASSERT_EQ(runHalvane({"box.xyzn", "-o", "before.obj"}, dir.path).exitStatus, 0);

    ProcessResult code =
        runHalvane({"box.xyzn", "--crs", "EPSG:28992", "--report", "code.json"}, dir.path);
    ASSERT_EQ(code.exitStatus, 0) << code.standardError;
    EXPECT_EQ(reportOf(dir.path / "code.json")["crs"], "EPSG:28992");
    EXPECT_EQ(readFileBytes(dir.path / "box.obj"), readFileBytes(dir.path / "before.obj"));
    EXPECT_FALSE(fs::exists(dir.path / "box.prj"));
    ProcessResult glb = runHalvane({"box.xyzn", "--crs", "epsg:28992", "-o", "box.glb"}, dir.path);
    ASSERT_EQ(glb.exitStatus, 0) << glb.standardError;
    const nlohmann::json extras = glbJson(dir.path / "box.glb")["asset"]["extras"];
    EXPECT_EQ(extras["crs"], "EPSG:28992");
    EXPECT_FALSE(extras.contains("crs_wkt"));

    writeText(dir.path / "rd.prj", kRdNewWkt + "\n");
    ProcessResult file = runHalvane(
        {"box.xyzn", "--crs", "rd.prj", "-o", "fromfile.obj", "--report", "file.json"}, dir.path);
    ASSERT_EQ(file.exitStatus, 0) << file.standardError;
    EXPECT_EQ(readFileBytes(dir.path / "fromfile.prj"), kRdNewWkt);
    EXPECT_EQ(reportOf(dir.path / "file.json")["crs"], "EPSG:28992");
    EXPECT_EQ(readFileBytes(dir.path / "fromfile.obj"), readFileBytes(dir.path / "before.obj"));

    // without a code, the WKT's name names it
    writeText(dir.path / "local.wkt", R"(PROJCS["site grid",UNIT["metre",1]])");
    ProcessResult named = runHalvane(
        {"box.xyzn", "--crs", "local.wkt", "-o", "named.obj", "--report", "named.json"}, dir.path);
    ASSERT_EQ(named.exitStatus, 0) << named.standardError;
    EXPECT_EQ(reportOf(dir.path / "named.json")["crs"], "site grid");

    // over a LAS file's own system
    writeBoxLas(dir.path, dir.path / "rd.las", {155000, 463000, 0}, 1.0, {wktRecord(kRdNewWkt)});
    ProcessResult over = runHalvane(
        {"rd.las", "--crs", "EPSG:7415", "-o", "over.obj", "--report", "over.json"}, dir.path);
    ASSERT_EQ(over.exitStatus, 0) << over.standardError;
    EXPECT_EQ(reportOf(dir.path / "over.json")["crs"], "EPSG:7415");
    EXPECT_FALSE(fs::exists(dir.path / "over.prj"));

    writeText(dir.path / "notes.txt", "not a coordinate system");
    struct Bad
    {
        const char* value;
        const char* message;
    };
    for (const Bad bad : {Bad{"EPSG:x", "halvane: --crs EPSG:x: expected EPSG:N"},
                          Bad{"EPSG:0", "halvane: --crs EPSG:0: expected EPSG:N"},
                          Bad{"missing.wkt", "error: --crs missing.wkt: cannot open"},
                          Bad{"notes.txt", "error: --crs notes.txt: the file holds no "
                                           "coordinate system"}})
    {
        SCOPED_TRACE(bad.value);
        ProcessResult run = runHalvane({"box.xyzn", "--crs", bad.value, "-o", "bad.obj"}, dir.path);
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_TRUE(contains(run.standardError, bad.message)) << run.standardError;
        EXPECT_FALSE(fs::exists(dir.path / "bad.obj"));
    }
}

// A GLB keeps its vertices near zero whatever the map coordinates, records the offset (x east,
// y north, z up) beside the system, and puts the offset in the node only when asked.
TEST(GeoreferenceTest, GlbVerticesStayLocalWithTheOffsetInItsExtras)
{
    TemporaryDirectory dir;
    writeBoxLas(dir.path, dir.path / "rd.las", {155000.25, 463000.5, 0}, 1.0,
                {wktRecord(kRdNewWkt)});
    ASSERT_EQ(runHalvane({"rd.las", "-o", "map.obj"}, dir.path).exitStatus, 0);
    const ObjMesh map = readObj(dir.path / "map.obj");
    ASSERT_FALSE(map.vertices.empty());
    Vector3 low{1e300, 1e300, 1e300};
    for (const Vector3& v : map.vertices)
        low = {std::min(low.x, v.x), std::min(low.y, v.y), std::min(low.z, v.z)};

    ProcessResult run = runHalvane({"rd.las", "-o", "local.glb"}, dir.path);
    ASSERT_EQ(run.exitStatus, 0) << run.standardError;
    const nlohmann::json gltf = glbJson(dir.path / "local.glb");
    const nlohmann::json offset = gltf["asset"]["extras"]["offset"];
    ASSERT_EQ(offset.size(), 3u);
    EXPECT_EQ(offset[0], 155000.0);
    EXPECT_EQ(offset[1], 463000.0);
    EXPECT_EQ(offset[2], 0.0);
    EXPECT_FALSE(gltf["nodes"][1].contains("translation"));
    // the lowest position plus the offset is the map mesh's lowest vertex, to float precision
    std::vector<double> positionLow{1e300, 1e300, 1e300};
    for (const nlohmann::json& primitive : gltf["meshes"][0]["primitives"])
    {
        const nlohmann::json& accessor =
            gltf["accessors"][primitive["attributes"]["POSITION"].get<std::size_t>()];
        for (std::size_t i = 0; i < 3; ++i)
        {
            positionLow[i] = std::min(positionLow[i], accessor["min"][i].get<double>());
            EXPECT_LT(std::abs(accessor["max"][i].get<double>()), 100.0);
        }
    }
    EXPECT_NEAR(positionLow[0] + offset[0].get<double>(), low.x, 1e-4);
    EXPECT_NEAR(positionLow[1] + offset[1].get<double>(), low.y, 1e-4);
    EXPECT_NEAR(positionLow[2] + offset[2].get<double>(), low.z, 1e-4);

    ProcessResult translated =
        runHalvane({"rd.las", "-o", "translated.glb", "--glb-translation"}, dir.path);
    ASSERT_EQ(translated.exitStatus, 0) << translated.standardError;
    const nlohmann::json node = glbJson(dir.path / "translated.glb")["nodes"][1];
    EXPECT_EQ(node["translation"], offset);
}

// A LAS in feet meshed on the defaults: the warning names the unit, the grid is 1 m in feet
// (3.28 ft) and gives the cells of the same scene in metres; a length given in the settings file
// or with --set is the file's unit as it stands.
TEST(GeoreferenceTest, InputInFeetTakesTheMetricDefaultsInItsUnit)
{
    TemporaryDirectory dir;
    const Vector3 shift{600000, 2100000, 0};
    const double foot = 0.3048;
    writeBoxLas(dir.path, dir.path / "metres.las", shift, 1.0, geoKeyRecords(26915, 9001));
    writeBoxLas(dir.path, dir.path / "feet.las", shift, foot, geoKeyRecords(2229, 9002));

    ProcessResult metres = runHalvane({"metres.las", "--report", "metres.json"}, dir.path);
    ASSERT_EQ(metres.exitStatus, 0) << metres.standardError;
    EXPECT_FALSE(contains(metres.standardError, "warning")) << metres.standardError;
    const nlohmann::json metreReport = reportOf(dir.path / "metres.json");
    const nlohmann::json metreGrid = metreReport["grid"];
    EXPECT_EQ(metreReport["grid_length"], 1.0);

    ProcessResult feet = runHalvane({"-v", "feet.las", "--report", "feet.json"}, dir.path);
    ASSERT_EQ(feet.exitStatus, 0) << feet.standardError;
    EXPECT_TRUE(contains(feet.standardError,
                         "warning: feet.las: its coordinates are in foot (EPSG:2229); the length "
                         "settings left at their defaults, in metres, are taken in that unit: "
                         "GridLength 3.28084, ErrorTolerance 3.28084, MinHeight 1.64042, "
                         "GroundThreshold 6.56168, GroundHeightStep 0.0328084\n"))
        << feet.standardError;
    const nlohmann::json feetReport = reportOf(dir.path / "feet.json");
    EXPECT_NEAR(feetReport["grid_length"].get<double>(), 1.0 / foot, 1e-12);
    EXPECT_EQ(feetReport["grid"]["cells_x"], metreGrid["cells_x"]);
    EXPECT_EQ(feetReport["grid"]["cells_y"], metreGrid["cells_y"]);
    EXPECT_NEAR(feetReport["ground_height"].get<double>() * foot,
                metreReport["ground_height"].get<double>(), 0.01);
    // the mesh is the metric one, in feet
    const ObjMesh inMetres = readObj(dir.path / "metres.obj");
    const ObjMesh inFeet = readObj(dir.path / "feet.obj");
    ASSERT_EQ(inFeet.vertices.size(), inMetres.vertices.size());
    for (std::size_t i = 0; i < inFeet.vertices.size(); ++i)
    {
        const Vector3 back = inFeet.vertices[i] * foot;
        const Vector3 expected = inMetres.vertices[i];
        EXPECT_NEAR(back.x, expected.x, 0.01) << i;
        EXPECT_NEAR(back.y, expected.y, 0.01) << i;
        EXPECT_NEAR(back.z, expected.z, 0.01) << i;
    }

    ProcessResult given = runHalvane(
        {"feet.las", "-s", "GridLength=1", "-o", "given.obj", "--report", "given.json"}, dir.path);
    ASSERT_EQ(given.exitStatus, 0) << given.standardError;
    EXPECT_TRUE(contains(given.standardError,
                         "are taken in that unit: ErrorTolerance 3.28084, MinHeight 1.64042, "))
        << given.standardError;
    EXPECT_EQ(reportOf(dir.path / "given.json")["grid_length"], 1.0);

    ProcessResult configured = runHalvaneWithConfig(
        {"feet.las", "-o", "configured.obj", "--report", "configured.json"}, dir.path,
        "[Halvane]\nGridLength=2\nErrorTolerance=1\nMinHeight=1\nGroundThreshold="
        "6\nGroundHeightStep=0.01\n");
    ASSERT_EQ(configured.exitStatus, 0) << configured.standardError;
    EXPECT_TRUE(contains(configured.standardError,
                         "warning: feet.las: its coordinates are in foot (EPSG:2229); the length "
                         "settings, all given, are taken in that unit as they stand\n"))
        << configured.standardError;
    EXPECT_EQ(reportOf(dir.path / "configured.json")["grid_length"], 2.0);
}

// The unit may come from --crs too, for the inputs that are prepared here; an xyzn input keeps
// the settings as given (its OBJ never changes with the option).
TEST(GeoreferenceTest, CrsOptionInFeetConvertsPreparedInputsOnly)
{
    TemporaryDirectory dir;
    const std::string feetWkt =
        R"w(PROJCS["NAD83 / Texas Central (ftUS)",UNIT["US survey foot",0.3048006096012192],)w"
        R"w(AUTHORITY["EPSG","2277"]])w";
    writeText(dir.path / "feet.prj", feetWkt);
    writeBoxLas(dir.path, dir.path / "box.las", {0, 0, 0}, 1200.0 / 3937.0, {});
    ProcessResult las =
        runHalvane({"box.las", "--crs", "feet.prj", "--report", "las.json"}, dir.path);
    ASSERT_EQ(las.exitStatus, 0) << las.standardError;
    EXPECT_TRUE(contains(las.standardError, "its coordinates are in US survey foot (EPSG:2277)"))
        << las.standardError;
    EXPECT_NEAR(reportOf(dir.path / "las.json")["grid_length"].get<double>(), 3937.0 / 1200.0,
                1e-12);
    EXPECT_EQ(readFileBytes(dir.path / "box.prj"), feetWkt);

    writeScene(dir.path, "scene", {"--scene", "box", "--spacing", "0.5"});
    ASSERT_EQ(runHalvane({"scene.xyzn", "-o", "before.obj"}, dir.path).exitStatus, 0);
    ProcessResult xyzn =
        runHalvane({"scene.xyzn", "--crs", "feet.prj", "--report", "xyzn.json"}, dir.path);
    ASSERT_EQ(xyzn.exitStatus, 0) << xyzn.standardError;
    EXPECT_FALSE(contains(xyzn.standardError, "warning")) << xyzn.standardError;
    EXPECT_EQ(reportOf(dir.path / "xyzn.json")["grid_length"], 1.0);
    EXPECT_EQ(readFileBytes(dir.path / "scene.obj"), readFileBytes(dir.path / "before.obj"));
}

// The real scans keep their systems: the LiDAR HD file its Lambert-93 WKT in a .prj and its code
// in the report; the sample in US survey feet its code, its WKT and the warning of its unit.
TEST(GeoreferenceTest, RealScansKeepTheirSystems)
{
    TemporaryDirectory dir;
    ProcessResult lambert = runHalvane({testData("real/las/lidarhd_small.las").string(), "-o",
                                        "lidarhd.obj", "--report", "lidarhd.json"},
                                       dir.path);
    ASSERT_EQ(lambert.exitStatus, 0) << lambert.standardError;
    EXPECT_FALSE(contains(withoutFlatGroundWarnings(lambert.standardError), "warning"))
        << lambert.standardError;
    EXPECT_EQ(reportOf(dir.path / "lidarhd.json")["crs"], "EPSG:2154");
    const std::string prj = readFileBytes(dir.path / "lidarhd.prj");
    EXPECT_EQ(prj.rfind(R"(PROJCS["RGF93 v1 / Lambert-93",)", 0), 0u) << prj;
    EXPECT_TRUE(prj.ends_with(R"(AUTHORITY["EPSG","2154"]])")) << prj;

    ProcessResult feet = runHalvane(
        {testData("real/las/evlr_fmt6.las").string(), "-o", "evlr.obj", "--report", "evlr.json"},
        dir.path);
    ASSERT_EQ(feet.exitStatus, 0) << feet.standardError;
    EXPECT_TRUE(contains(feet.standardError, "evlr_fmt6.las: its coordinates are in US survey "
                                             "foot (EPSG:2903); the length settings"))
        << feet.standardError;
    const nlohmann::json report = reportOf(dir.path / "evlr.json");
    EXPECT_EQ(report["crs"], "EPSG:2903");
    EXPECT_NEAR(report["grid_length"].get<double>(), 3937.0 / 1200.0, 1e-12);
    EXPECT_TRUE(readFileBytes(dir.path / "evlr.prj").ends_with(R"(AUTHORITY["EPSG","5703"]]])"));
}
