/*
 * Generates a table of scenes into one temporary folder, meshes them with a single run of the tool
 * and keeps the results for the whole test program. The first call of meshedScenes() does this
 * work; meshedScene() and readableMeshes() look into the same static result, so what they hand out
 * stays valid between tests. A scene that cannot be generated, meshed or parsed keeps its reason
 * in `problem` and does not stop the others. generate() stands apart and uses a folder of its own.
 */
#include "e2e/meshed_scenes.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

// Roof bands are world heights, not heights above ground: the box roof is at 18.5 over ground
// 12.5, and at 6.0 over ground 0. A changed --ground flag must therefore be carried into both the
// ground field and the bands.
std::vector<SceneCase> sceneCases()
{
    return {
        {"box",
         {"--scene", "box", "--ground", "12.5", "--seed", "2"},
         12.5,
         {{18.5, 18.5, kFlat}},
         80.0},
        {"box_rotated",
         {"--scene", "box", "--ground", "0", "--rotate", "20", "--seed", "3"},
         0.0,
         {{6.0, 6.0, kFlat}},
         80.0},
        {"gable_noisy",
         {"--scene", "gable", "--ground", "4.5", "--height-noise", "0.02", "--normal-noise", "0.03",
          "--rotate", "30", "--seed", "4"},
         4.5,
         {{9.5, 12.0, kSloped}},
         168.0},
        {"hip",
         {"--scene", "hip", "--ground", "12.5", "--seed", "5"},
         12.5,
         {{17.5, 19.5, kSloped}},
         140.0},
        {"shed",
         {"--scene", "shed", "--ground", "0", "--seed", "6"},
         0.0,
         {{4.0, 6.0, kSloped}},
         80.0},
        {"lshape_rotated",
         {"--scene", "lshape", "--ground", "12.5", "--rotate", "30", "--seed", "7"},
         12.5,
         {{18.5, 18.5, kFlat}},
         132.0},
        {"courtyard_noisy",
         {"--scene", "courtyard", "--ground", "2", "--height-noise", "0.02", "--normal-noise",
          "0.02", "--seed", "8"},
         2.0,
         {{10.0, 10.0, kNoisyFlat}},
         252.0},
        {"stepped",
         {"--scene", "stepped", "--ground", "12.5", "--seed", "9"},
         12.5,
         {{21.5, 21.5, kFlat}, {17.5, 17.5, kFlat}},
         160.0},
        {"tall",
         {"--scene", "tall", "--ground", "0", "--seed", "10"},
         0.0,
         {{24.0, 24.0, kFlat}, {4.0, 4.0, kFlat}},
         132.0},
        {"mixed",
         {"--scene", "mixed", "--ground", "12.5", "--seed", "11"},
         12.5,
         {{17.5, 17.5, kFlat},
          {16.5, 18.5, kSloped},
          {18.5, 20.25, kSloped},
          {19.5, 19.5, kFlat},
          {22.5, 22.5, kFlat},
          {18.5, 18.5, kFlat},
          {28.5, 28.5, kFlat},
          {15.5, 15.5, kFlat}},
         455.0},
        {"block",
         {"--scene", "block", "--count", "4", "--seed", "12", "--height-noise", "0.02",
          "--normal-noise", "0.02"},
         0.0,
         {},
         0.0},
    };
}

namespace
{

void meshScenes(MeshedScenes& result)
{
    for (const SceneCase& c : sceneCases())
    {
        MeshedScene scene;
        scene.scene = c;
        try
        {
            writeScene(result.dir.path, c.name, c.args);
        }
        catch (const std::exception& error)
        {
            scene.problem = error.what();
        }
        result.scenes.push_back(scene);
    }
    // Runs after the loop because one run takes the whole folder as input. A non-zero exit status
    // does not end the function: any OBJ that was written is still read.
    result.run = runHalvane({result.dir.prefix()}, result.dir.path);
    for (MeshedScene& scene : result.scenes)
    {
        // Keeps the generator's error, which "no OBJ written" would otherwise replace.
        if (!scene.problem.empty())
            continue;
        const std::filesystem::path obj = result.dir.path / (scene.scene.name + ".obj");
        if (!std::filesystem::exists(obj))
        {
            scene.problem =
                "no OBJ written (exit status " + std::to_string(result.run.exitStatus) + ")";
            continue;
        }
        try
        {
            scene.mesh = readObj(obj);
            // Reached only if readObj did not throw, so meshRead implies a parsed mesh.
            scene.meshRead = true;
        }
        catch (const std::exception& error)
        {
            scene.problem = error.what();
        }
    }
}

// Every case of sceneCases() generated into one folder and meshed by one run of the tool, which

} // namespace

const MeshedScenes& meshedScenes()
{
    static MeshedScenes meshed;
    // Filling `meshed` inside a static's initialiser makes later calls skip the work once it has
    // completed.
    static const bool kDone = (meshScenes(meshed), true);
    (void)kDone;
    return meshed;
}

// The scene found may have no mesh; check meshRead before using it.
const MeshedScene& meshedScene(const std::string& name)
{
    for (const MeshedScene& scene : meshedScenes().scenes)
        if (scene.scene.name == name)
            return scene;
    throw std::runtime_error("no scene case " + name);
}

std::vector<const MeshedScene*> readableMeshes()
{
    std::vector<const MeshedScene*> meshes;
    for (const MeshedScene& scene : meshedScenes().scenes)
    {
        // ADD_FAILURE is non-fatal, so the remaining scenes are still collected.
        if (scene.meshRead)
            meshes.push_back(&scene);
        else
            ADD_FAILURE() << scene.scene.name << ": " << scene.problem;
    }
    return meshes;
}

bool withinBand(const RoofBand& band, double z)
{
    // Both ends count: {17.5, 19.5, 0.5} accepts 17.0 to 20.0.
    return z >= band.low - band.tolerance && z <= band.high + band.tolerance;
}

Vector3 centroid(const ObjMesh& mesh, const ObjTriangle& t)
{
    // The indices are not checked here and must be valid.
    return (mesh.vertices[t[0]] + mesh.vertices[t[1]] + mesh.vertices[t[2]]) * (1.0 / 3.0);
}

SceneFile generate(const std::vector<std::string>& args)
{
    const TemporaryDirectory dir;
    // The result is read before `dir` is destroyed.
    return readSceneFile(writeScene(dir.path, "scene", args));
}
