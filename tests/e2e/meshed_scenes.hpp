#pragma once

// The table of generated scenes the end-to-end tests check, meshed by one run of the real tool.

#include "support/scene_files.hpp"

#include <string>
#include <vector>

// A band of world heights where roof vertices may lie, with the distance they may stray from it.
struct RoofBand
{
    double low = 0.0;
    double high = 0.0;
    double tolerance = 0.0;
};

// Flat roofs without noise: a vertex solves its layer's planes, all at the roof height, in
// single precision relative to the lower bounds corner, so it lands within a few 1e-6.
inline constexpr double kFlat = 1e-3;
// Sloped roofs: a grid point takes the mean height of the roof points nearest to it, off the
// roof plane by about the slope times the point spacing; vertices next to the eaves lie a few
// tenths outside the footprint, on the roof plane carried outward.
inline constexpr double kSloped = 0.5;
// Noisy flat roofs: heights within 0.02, and normals tilted by up to 0.02 move a plane's height
// by that tilt times the distance from the sample to the vertex of a merged cell.
inline constexpr double kNoisyFlat = 0.3;

struct SceneCase
{
    std::string name;
    std::vector<std::string> args; // generator flags
    double ground = 0.0;
    std::vector<RoofBand> roofs; // empty: not checked
    double footprintArea = 0.0;  // area that the roofs cover seen from above; 0: not checked
};

struct MeshedScene
{
    SceneCase scene;
    bool meshRead = false;
    std::string problem; // why there is no mesh
    ObjMesh mesh;
};

struct MeshedScenes
{
    TemporaryDirectory dir;
    ProcessResult run;
    std::vector<MeshedScene> scenes;
};

// The scenes of the property tests: generator flags, ground height, roof bands, footprint area.
std::vector<SceneCase> sceneCases();

// Every case of sceneCases() generated into one folder and meshed by one run of the tool, which
// every property test then reads. The folder is removed when the test program ends.
const MeshedScenes& meshedScenes();

// The meshed case `name`; throws when there is none.
const MeshedScene& meshedScene(const std::string& name);

// The meshes whose properties can be checked; a missing mesh is reported as a failure.
std::vector<const MeshedScene*> readableMeshes();

// Whether z lies in the band, within its tolerance.
bool withinBand(const RoofBand& band, double z);

Vector3 centroid(const ObjMesh& mesh, const ObjTriangle& t);

// Runs the generator with `args` and reads back what it wrote.
SceneFile generate(const std::vector<std::string>& args);
