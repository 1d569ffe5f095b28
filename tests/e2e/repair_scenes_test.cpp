// The repair end to end: the real tool meshes small scenes that each show one defect class,
// once as specified and once with --repair. The defect is there without the repair and gone
// with it, and the rest of the mesh keeps its properties: roof vertices at the roof heights,
// every triangle that reaches the ground an upright wall, about as many triangles.

#include "repair/mesh_quality.hpp"
#include "support/mesh_checks.hpp"
#include "support/scene_files.hpp"
#include "support/test_data.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/meshed_scenes.hpp"

namespace
{

// A roof over [x0, x1) x [y0, y1) of a 20 m square scene, at `height` above the ground at x0,
// rising by slopeX per metre in x.
struct RoofPart
{
    double x0 = 0.0;
    double y0 = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;
    double height = 0.0;
    double slopeX = 0.0;
};

// A jitter in [-0.5, 0.5) from the lattice site, the same on every platform.
double siteJitter(std::uint64_t site)
{
    site ^= site >> 33;
    site *= 0xff51afd7ed558ccdULL;
    site ^= site >> 33;
    site *= 0xc4ceb9fe1a85ec53ULL;
    site ^= site >> 33;
    return static_cast<double>(site >> 11) / 9007199254740992.0 - 0.5;
}

// The xyzn text of `parts` on a ground at height 0, one point per lattice site 0.25 apart
// (jittered by up to 0.04), the scene turned by `degrees` about its centre. Where parts overlap
// the highest counts; walls carry no points.
std::string latticeScene(const std::vector<RoofPart>& parts, double degrees)
{
    constexpr double kSide = 20.0;
    constexpr double kSpacing = 0.25;
    const double angle = degrees * std::acos(-1.0) / 180.0;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    std::string text = "# ground 0\n";
    char line[160];
    const int sites = static_cast<int>(kSide / kSpacing);
    for (int i = 0; i <= sites; ++i)
        for (int j = 0; j <= sites; ++j)
        {
            const std::uint64_t site = static_cast<std::uint64_t>(i) * 1000u + j;
            const double x = i * kSpacing + 0.3 * kSpacing * siteJitter(2 * site);
            const double y = j * kSpacing + 0.3 * kSpacing * siteJitter(2 * site + 1);
            // The scene's own frame: turned back about the centre.
            const double u = c * (x - kSide / 2) + s * (y - kSide / 2) + kSide / 2;
            const double v = -s * (x - kSide / 2) + c * (y - kSide / 2) + kSide / 2;
            const RoofPart* top = nullptr;
            double z = 0.0;
            for (const RoofPart& part : parts)
            {
                const double h = part.height + part.slopeX * (u - part.x0);
                if (u >= part.x0 && u < part.x1 && v >= part.y0 && v < part.y1 &&
                    (top == nullptr || h > z))
                {
                    top = &part;
                    z = h;
                }
            }
            if (top == nullptr)
            {
                std::snprintf(line, sizeof line, "%.6f %.6f 0 0 0 1\n", x, y);
            }
            else
            {
                const double norm = std::sqrt(top->slopeX * top->slopeX + 1.0);
                std::snprintf(line, sizeof line, "%.6f %.6f %.6f %.6f %.6f %.6f\n", x, y, z,
                              -c * top->slopeX / norm, -s * top->slopeX / norm, 1.0 / norm);
            }
            text += line;
        }
    return text;
}

struct RepairCase
{
    std::string name;
    DefectKind defect; // what the scene shows without the repair
    double gridLength = 1.0;
    std::vector<std::string> generatorArgs; // the generated scene; empty: `parts`
    std::vector<RoofPart> parts;
    double rotate = 0.0;
    std::vector<RoofBand> roofs; // where vertices off the ground may lie
};

std::size_t defectCount(const MeshQuality& q, DefectKind kind)
{
    switch (kind)
    {
    case DefectKind::Folded:
        return q.foldedFaces;
    case DefectKind::ZeroArea:
        return q.zeroAreaFaces;
    case DefectKind::BelowGround:
        return q.verticesBelowGround;
    case DefectKind::OpenEdge:
        return q.openEdges;
    case DefectKind::NonManifold:
        return q.nonManifoldEdges;
    case DefectKind::Misoriented:
        return q.misorientedEdges;
    case DefectKind::MergedNonManifold:
        return q.merged.nonManifoldEdges;
    case DefectKind::NonManifoldVertex:
        return q.merged.nonManifoldVertices;
    case DefectKind::MergedMisoriented:
        return q.merged.misorientedEdges;
    case DefectKind::DuplicateFace:
        return q.merged.duplicateFaces;
    case DefectKind::Crossing:
        return q.merged.crossingPairs;
    case DefectKind::Touching:
        return q.merged.touchingPairs;
    }
    return 0;
}

Mesh meshOf(const ObjMesh& obj)
{
    Mesh mesh;
    mesh.vertexList = obj.vertices;
    for (const ObjTriangle& t : obj.triangles)
        mesh.triangleList.push_back(Triangle{{t[0], t[1], t[2]}});
    return mesh;
}

std::string describe(const MeshQuality& q)
{
    return std::to_string(q.triangleCount) + " triangles, folded " + std::to_string(q.foldedFaces) +
           " (" + std::to_string(q.foldedArea) + " m2), zero-area " +
           std::to_string(q.zeroAreaFaces) + ", below the ground " +
           std::to_string(q.verticesBelowGround) + ", open " + std::to_string(q.openEdges) +
           ", non-manifold " + std::to_string(q.nonManifoldEdges) + ", misoriented " +
           std::to_string(q.misorientedEdges);
}

const RoofBand kBox{6.0, 6.0, kFlat};

const std::vector<RepairCase>& repairCases()
{
    static const std::vector<RepairCase> kCases = {
        // Roofs turned against the grid: a quad along the eaves or the ridge split across the
        // diagonal that folds.
        {"lshape_turned",
         DefectKind::Folded,
         1.0,
         {"--scene", "lshape", "--ground", "0", "--rotate", "30", "--seed", "2"},
         {},
         0.0,
         {kBox}},
        {"gable_noisy",
         DefectKind::Folded,
         1.0,
         {"--scene", "gable", "--ground", "0", "--rotate", "30", "--height-noise", "0.05",
          "--normal-noise", "0.05", "--seed", "1"},
         {},
         0.0,
         {{5.0, 7.5, kSloped}}},
        // GridLength 0.5 on a plain box: neighbouring cells put vertices on their shared grid
        // point, and the wall between them has two coincident corners.
        {"box_fine_grid",
         DefectKind::ZeroArea,
         0.5,
         {"--scene", "box", "--ground", "0", "--seed", "1"},
         {},
         0.0,
         {kBox}},
        // Every roof of the mixed scene, turned 45 degrees, at GridLength 0.5: besides the
        // coincident corners, layers solved a few 1e-9 above the ground next to layers raised to
        // it, which the OBJ writes at one place.
        {"mixed_fine_grid",
         DefectKind::ZeroArea,
         0.5,
         {"--scene", "mixed", "--ground", "0", "--rotate", "45", "--seed", "1"},
         {},
         0.0,
         {{5.0, 5.0, kFlat},
          {4.0, 6.0, kSloped},
          {6.0, 7.75, kSloped},
          {7.0, 7.0, kFlat},
          {10.0, 10.0, kFlat},
          {6.0, 6.0, kFlat},
          {16.0, 16.0, kFlat},
          {3.0, 3.0, kFlat}}},
        // A single-pitch roof with its eaves 0.1 above the ground: the roof plane carried past
        // the eaves takes vertices below the ground.
        {"low_eaves",
         DefectKind::BelowGround,
         0.5,
         {},
         {{6, 6, 14, 14, 0.1, 0.5}},
         0.0,
         {{0.1, 4.1, kSloped}}},
        // A flat roof 0.5 above the ground, less than the cluster height (0.6 at GridLength 1):
        // its points and the ground's fall into one layer, meshed as a mound between the two
        // heights whose edge stands above the ground with no wall below it.
        {"low_roof",
         DefectKind::OpenEdge,
         1.0,
         {},
         {{6, 6, 14, 14, 0.5, 0.0}},
         0.0,
         {{0.0, 0.5, kFlat}}},
        // A steep single-pitch roof turned 30 degrees with its eaves 0.3 above the ground: the
        // eaves cut the cells diagonally and end without a wall; where a closing wall meets an
        // existing one their upright side must be shared.
        {"low_eaves_turned",
         DefectKind::OpenEdge,
         1.0,
         {},
         {{6, 6, 14, 14, 0.3, 1.0}},
         30.0,
         {{0.3, 8.3, kSloped}}},
        // Two buildings 0.9 apart, less than a cell, turned 45 degrees: the walls of both leave
        // the vertex columns of the leaves between them, and a column from the ground to the roofs
        // carries four wall triangles.
        {"close_buildings",
         DefectKind::NonManifold,
         1.0,
         {},
         {{4, 6, 9.5, 14, 6, 0}, {10.4, 6, 16, 14, 6, 0}},
         45.0,
         {kBox}},
        // A hipped roof at GridLength 0.5: at an eaves corner walls leave one vertex column on
        // four sides, over a short segment just below the eaves.
        {"hip_fine_grid",
         DefectKind::NonManifold,
         0.5,
         {"--scene", "hip", "--ground", "0", "--seed", "1"},
         {},
         0.0,
         {{5.0, 7.0, kSloped}}},
    };
    return kCases;
}

struct RepairRun
{
    bool read = false;
    std::string problem;
    ObjMesh mesh;
    MeshQuality quality;
};

RepairRun meshScene(const TemporaryDirectory& dir, const std::filesystem::path& scene,
                    const RepairCase& c, bool repair)
{
    RepairRun run;
    const std::filesystem::path out =
        dir.path / (c.name + (repair ? "_repaired" : "_plain") + ".obj");
    std::vector<std::string> args = {scene.string(), "-o", out.string(), "-s",
                                     "GridLength=" + std::to_string(c.gridLength)};
    if (repair)
        args.push_back("--repair");
    const ProcessResult result = runHalvane(args, dir.path);
    if (result.exitStatus != 0)
    {
        run.problem =
            "exit status " + std::to_string(result.exitStatus) + ": " + result.standardError;
        return run;
    }
    run.mesh = readObj(out);
    for (const ObjTriangle& t : run.mesh.triangles)
        if (!hasValidIndices(run.mesh, t))
        {
            run.problem = out.string() + ": a face names a vertex that is not there";
            return run;
        }
    run.quality = measureMeshQuality(meshOf(run.mesh), 0.0);
    run.read = true;
    return run;
}

} // namespace

TEST(RepairScenesTest, EachDefectIsThereWithoutTheRepairAndGoneWithIt)
{
    const TemporaryDirectory dir;
    for (const RepairCase& c : repairCases())
    {
        SCOPED_TRACE(c.name);
        std::filesystem::path scene = dir.path / (c.name + ".xyzn");
        if (c.generatorArgs.empty())
            std::ofstream(scene, std::ios::binary) << latticeScene(c.parts, c.rotate);
        else
            scene = writeScene(dir.path, c.name, c.generatorArgs);
        const RepairRun plain = meshScene(dir, scene, c, false);
        const RepairRun mended = meshScene(dir, scene, c, true);
        ASSERT_TRUE(plain.read) << plain.problem;
        ASSERT_TRUE(mended.read) << mended.problem;
        const MeshQuality& before = plain.quality;
        const MeshQuality& after = mended.quality;
        SCOPED_TRACE("without: " + describe(before) + "\nwith: " + describe(after));

        EXPECT_GT(defectCount(before, c.defect), 0u);
        expectCleanMesh(before, after);
        EXPECT_EQ(after.openEdges, 0u);

        // About as many triangles; closing an open edge takes up to two walls.
        EXPECT_GE(after.triangleCount, 0.85 * before.triangleCount);
        EXPECT_LE(after.triangleCount, 1.15 * before.triangleCount + 2.0 * before.openEdges);

        const ObjMesh& mesh = mended.mesh;
        for (const Vector3& v : mesh.vertices)
        {
            if (isOnGround(v, 0.0))
                continue;
            bool onRoof = false;
            for (const RoofBand& band : c.roofs)
                onRoof = onRoof || withinBand(band, v.z);
            EXPECT_TRUE(onRoof) << "vertex at (" << v.x << ", " << v.y << ", " << v.z << ")";
        }
        for (const ObjTriangle& t : mesh.triangles)
        {
            if (touchesGround(mesh, t, 0.0))
            {
                EXPECT_TRUE(isWall(mesh, t)) << describeTriangle(mesh, t);
            }
        }
    }
}

// The real scans of the test data, repaired by the tool at both grid lengths and read back from
// the file: a client that merges the vertices by position (exactly, or within a millimetre)
// finds every edge with at most two faces wound opposite ways, every place with one fan of faces,
// no face twice, and no two faces that pass through each other or touch without a corner in
// common; the folded area stays within half a square metre.
TEST(RepairScenesTest, RealScansAreCleanForAClientMergingByPosition)
{
    const TemporaryDirectory dir;
    for (const char* scan : {"delft_crop", "lidarhd_small"})
        for (const char* gridLength : {"1.0", "0.5"})
        {
            SCOPED_TRACE(std::string(scan) + " at GridLength " + gridLength);
            const std::filesystem::path input = testData(std::string("real/") + scan + ".xyzn");
            const std::filesystem::path out =
                dir.path / (std::string(scan) + "_" + gridLength + ".obj");
            const ProcessResult result =
                runHalvane({input.string(), "-q", "--repair", "-s",
                            std::string("GridLength=") + gridLength, "-o", out.string()},
                           dir.path);
            ASSERT_EQ(result.exitStatus, 0) << result.standardError;
            const ObjMesh obj = readObj(out);
            for (const ObjTriangle& t : obj.triangles)
                ASSERT_TRUE(hasValidIndices(obj, t));
            const SceneFile scene = readSceneFile(input);
            const Mesh mesh = meshOf(obj);
            MeshQuality q = measureMeshQuality(mesh, scene.groundHeight);
            expectNoMergedDefects(q);
            EXPECT_LE(q.foldedArea, 0.5);
            // At GridLength 0.5 the roofs reach their edges (1.8 % of lidarhd_small's raised
            // points and 7.7 % of delft_crop's without a roof; 6.1 and 16.2 % with only the holes
            // inside them filled).
            if (std::string(gridLength) == "0.5")
            {
                measureRaisedDistance(q, mesh, scene.points, scene.groundHeight);
                const double limit = std::string(scan) == "delft_crop" ? 0.09 : 0.03;
                EXPECT_LE(static_cast<double>(q.rooflessPoints),
                          limit * static_cast<double>(q.raisedPoints));
            }
        }
}
