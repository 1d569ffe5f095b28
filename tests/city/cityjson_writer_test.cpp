// The CityJSON text of a small model: the structure a client reads (transform, integer vertices,
// a Solid's four levels of nesting, one semantic value per surface, a MultiSurface for a building
// that is no solid), the metadata, and the CityJSONSeq lines, whose features carry their own
// vertices on the shared transform.
#include "city/cityjson_writer.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

namespace
{

// Two tetrahedra on the vertices 0-3 and 4-7: the first a solid, the second marked not one.
CityModel twoTetrahedra()
{
    CityModel model;
    // Added to every vertex after scaling: x step 5000 at 0.001 per step lies at 85000.5 + 5.0 =
    // 85005.5. The tests compare these three numbers for equality, so keep them in line with the
    // expected translate and extent.
    model.translate = {85000.5, 447000.25, -2.0};
    model.pointsCounted = true;
    // Integer steps of a thousandth, so each tetrahedron has three perpendicular edges of length 1
    // meeting at its first vertex, and the second stands 5 units along x.
    model.vertices = {{0, 0, 0},    {1000, 0, 0}, {0, 1000, 0},    {0, 0, 1000},
                      {5000, 0, 0}, {6000, 0, 0}, {5000, 1000, 0}, {5000, 0, 1000}};
    for (std::int32_t base : {0, 4})
    {
        CityBuilding building;
        // Wound outward: the ground ring 0, 2, 1 runs clockwise from above, so it faces down. The
        // order of the four surfaces matters too, since the tests read the ground at index 0 and
        // the roof at index 3, and expect the semantic values 0, 1, 1, 2.
        building.surfaces = {{{{base + 0, base + 2, base + 1}}, SurfaceKind::Ground},
                             {{{base + 0, base + 1, base + 3}}, SurfaceKind::Wall},
                             {{{base + 0, base + 3, base + 2}}, SurfaceKind::Wall},
                             {{{base + 1, base + 2, base + 3}}, SurfaceKind::Roof}};
        // Set by hand, with no geometry check run. Both tetrahedra have the same shape, so a
        // different geometry type in the output comes from these marks and not from the faces.
        building.solid = base == 0;
        building.defect = base == 0 ? "" : "two faces that cross";
        // A third of base area times height: 0.5 * 1 / 3. The writer is expected to round it to
        // three decimals, 0.167.
        building.attributes.volume = 1.0 / 6.0;
        building.attributes.pointCount = 17;
        model.buildings.push_back(building);
    }
    return model;
}

CityMetadata metadataOf(int epsg)
{
    CityMetadata metadata;
    metadata.crs.epsg = epsg;
    // The quotes have to be escaped in the text, or parsing fails or gives back another title.
    metadata.title = "scan \"a\".las";
    metadata.settings = {{"GridLength", "1"}, {"Repair", "1"}};
    return metadata;
}

} // namespace

TEST(CityJsonWriterTest, BuildingsAreSolidsOrMultiSurfacesWithASemanticPerSurface)
{
    const nlohmann::json city =
        nlohmann::json::parse(formatCityJson(twoTetrahedra(), metadataOf(28992)));
    EXPECT_EQ(city["type"], "CityJSON");
    EXPECT_EQ(city["version"], "2.0");
    EXPECT_EQ(city["transform"]["scale"], nlohmann::json({0.001, 0.001, 0.001}));
    EXPECT_EQ(city["transform"]["translate"], nlohmann::json({85000.5, 447000.25, -2.0}));
    ASSERT_EQ(city["vertices"].size(), 8u);
    // A coordinate written as 1000.0 would parse as a float and fail here, even though its value
    // is the same.
    for (const nlohmann::json& vertex : city["vertices"])
        for (const nlohmann::json& coordinate : vertex)
            EXPECT_TRUE(coordinate.is_number_integer());
    const nlohmann::json& solid = city["CityObjects"]["building_1"];
    EXPECT_EQ(solid["type"], "Building");
    const nlohmann::json& geometry = solid["geometry"][0];
    EXPECT_EQ(geometry["type"], "Solid");
    EXPECT_EQ(geometry["lod"], "2.2");
    // Solid: shells, surfaces, rings, vertex numbers.
    EXPECT_EQ(geometry["boundaries"][0][3][0], nlohmann::json({1, 2, 3}));
    // Each type is listed once although two walls use it; the values below are indices into this
    // list, one per surface.
    EXPECT_EQ(geometry["semantics"]["surfaces"],
              nlohmann::json::parse(R"([{"type":"GroundSurface"},{"type":"WallSurface"},
                                         {"type":"RoofSurface"}])"));
    // The outer array stands for the shell, as in the boundaries. The MultiSurface further down
    // has no shells, so its values and boundaries are one level flatter.
    EXPECT_EQ(geometry["semantics"]["values"], nlohmann::json::parse("[[0,1,1,2]]"));
    EXPECT_EQ(solid["attributes"]["pointCount"], 17);
    EXPECT_NEAR(solid["attributes"]["volume"].get<double>(), 0.167, 1e-12);
    EXPECT_FALSE(solid["attributes"].contains("solidDefect"));
    const nlohmann::json& other = city["CityObjects"]["building_2"];
    EXPECT_EQ(other["geometry"][0]["type"], "MultiSurface");
    // In the whole-city text the indices still point into the shared vertex list, so the second
    // roof stays 5, 6, 7.
    EXPECT_EQ(other["geometry"][0]["boundaries"][3], nlohmann::json::parse("[[5,6,7]]"));
    EXPECT_EQ(other["geometry"][0]["semantics"]["values"], nlohmann::json::parse("[0,1,1,2]"));
    EXPECT_EQ(other["attributes"]["solidDefect"], "two faces that cross");
}

TEST(CityJsonWriterTest, MetadataNamesTheSystemTheExtentAndTheSettings)
{
    const CityModel model = twoTetrahedra();
    struct SystemCase
    {
        int epsg;
        bool named;
    };
    // Code 0 stands for an unknown system: the key must then be absent, not present with an empty
    // value.
    for (const SystemCase& system : {SystemCase{2154, true}, SystemCase{0, false}})
    {
        SCOPED_TRACE(system.epsg);
        const nlohmann::json metadata =
            nlohmann::json::parse(formatCityJson(model, metadataOf(system.epsg)))["metadata"];
        EXPECT_EQ(metadata.contains("referenceSystem"), system.named);
        if (system.named)
        {
            EXPECT_EQ(metadata["referenceSystem"], "https://www.opengis.net/def/crs/EPSG/0/2154");
        }
        EXPECT_EQ(metadata["title"], "scan \"a\".las");
        // Minimum corner, then maximum, in real coordinates: the largest steps are 6000, 1000 and
        // 1000, so the maximum is the translate plus 6, 1 and 1.
        EXPECT_EQ(metadata["geographicalExtent"],
                  nlohmann::json({85000.5, 447000.25, -2.0, 85006.5, 447001.25, -1.0}));
        EXPECT_EQ(metadata["+halvaneSettings"]["GridLength"], "1");
    }
}

TEST(CityJsonWriterTest, SeqFeaturesHoldTheirOwnVerticesOnTheSharedTransform)
{
    const CityModel model = twoTetrahedra();
    const std::array<double, 6> extent = cityExtent(model);
    const std::string header = formatCityJsonSeqHeader(model, metadataOf(28992), extent);
    ASSERT_EQ(header.back(), '\n');
    // The first newline is also the last character, so the whole header is a single line, as a
    // line-by-line reader needs.
    ASSERT_EQ(header.find('\n'), header.size() - 1);
    const nlohmann::json first = nlohmann::json::parse(header);
    EXPECT_EQ(first["CityObjects"], nlohmann::json::object());
    EXPECT_EQ(first["vertices"], nlohmann::json::array());
    EXPECT_EQ(first["transform"]["translate"], nlohmann::json({85000.5, 447000.25, -2.0}));
    // The building is chosen by its index from 0, while the id is passed in separately, so index 1
    // goes with "building_2".
    const nlohmann::json feature =
        nlohmann::json::parse(formatCityJsonFeature(model, 1, "building_2"));
    EXPECT_EQ(feature["type"], "CityJSONFeature");
    EXPECT_EQ(feature["id"], "building_2");
    // The second building's vertices 4-7 become the feature's 0-3, in the order of first use.
    EXPECT_EQ(feature["vertices"],
              nlohmann::json::parse("[[5000,0,0],[5000,1000,0],[6000,0,0],[5000,0,1000]]"));
    // The ground ring 4, 6, 5 is met first, giving 4 -> 0, 6 -> 1, 5 -> 2; vertex 7 follows as 3
    // with the first wall.
    EXPECT_EQ(feature["CityObjects"]["building_2"]["geometry"][0]["boundaries"][0],
              nlohmann::json::parse("[[0,1,2]]"));
}

TEST(CityJsonWriterTest, TerrainTrianglesAreOneTinRelief)
{
    // The labels of a terrain mesh feed the same model: its terrain faces one surface each.
    CityModel model = twoTetrahedra();
    // Becomes vertex 8. The two terrain triangles share its edge to vertex 0 and borrow corners 0,
    // 1 and 2 from the first building.
    model.vertices.push_back({-1000, -1000, 0});
    model.terrain = {{{{8, 1, 0}}, SurfaceKind::Terrain}, {{{8, 0, 2}}, SurfaceKind::Terrain}};
    const nlohmann::json city = nlohmann::json::parse(formatCityJson(model, metadataOf(0)));
    const nlohmann::json& terrain = city["CityObjects"]["terrain"];
    EXPECT_EQ(terrain["type"], "TINRelief");
    EXPECT_EQ(terrain["geometry"][0]["type"], "CompositeSurface");
    EXPECT_EQ(terrain["geometry"][0]["boundaries"], nlohmann::json::parse("[[[8,1,0]],[[8,0,2]]]"));
    EXPECT_EQ(city["CityObjects"].size(), 3u);
}

TEST(CityJsonWriterTest, TerrainFeatureHoldsItsOwnVertices)
{
    CityModel model = twoTetrahedra();
    model.vertices.push_back({-1000, -1000, 0});
    model.terrain = {{{{8, 1, 0}}, SurfaceKind::Terrain}, {{{8, 0, 2}}, SurfaceKind::Terrain}};
    const std::string line = formatCityJsonTerrainFeature(model);
    ASSERT_EQ(line.find('\n'), line.size() - 1);
    const nlohmann::json feature = nlohmann::json::parse(line);
    EXPECT_EQ(feature["type"], "CityJSONFeature");
    EXPECT_EQ(feature["id"], "terrain");
    EXPECT_EQ(feature["CityObjects"]["terrain"]["type"], "TINRelief");
    // The vertices 8, 1, 0, 2 become the feature's 0-3.
    EXPECT_EQ(feature["vertices"],
              nlohmann::json::parse("[[-1000,-1000,0],[1000,0,0],[0,0,0],[0,1000,0]]"));
    // Vertices 8 and 0, met again in the second triangle, keep their numbers 0 and 2; just vertex
    // 2 is new there and becomes 3.
    EXPECT_EQ(feature["CityObjects"]["terrain"]["geometry"][0]["boundaries"],
              nlohmann::json::parse("[[[0,1,2]],[[0,2,3]]]"));
}
