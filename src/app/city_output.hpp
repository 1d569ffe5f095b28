#pragma once

#include "app/run_options.hpp"
#include "cloud/coordinate_system.hpp"
#include "cloud/vector3.hpp"
#include "mesh/mesh.hpp"

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

// What writing a city model found: its buildings, and those that are no valid solid (written
// as multi-surfaces) with the reason of the first.
struct CityOutputReport
{
    std::size_t buildings = 0;
    std::size_t notSolid = 0;
    std::string firstDefect;
};

// What a city model output is made with besides its mesh.
struct CityOutputRequest
{
    double groundHeight = 0.0;
    // The raised points whose counts over the footprints the buildings record; null for none
    // (the point counts are then left out).
    const std::vector<Vector3>* points = nullptr;
    CoordinateSystem crs;
    std::vector<std::pair<std::string, std::string>> settings; // for the metadata
    std::string title;
    bool stream = false; // CityJSONSeq (city/cityjson_writer's writeCityJsonSeq), else CityJSON
};

// The settings a mesh was made with, by key, as a city model's metadata records them.
std::vector<std::pair<std::string, std::string>> citySettings(const RunOptions& options);

// Writes the CityJSON file (or CityJSONSeq stream) of a repaired flat-ground mesh to `path`
// through an AtomicFile: its buildings as solids (city/building_solids). Throws OutputError
// naming `path`.
CityOutputReport writeCityOutput(const std::filesystem::path& path, const Mesh& mesh,
                                 const CityOutputRequest& request);

// The warning of a city model with buildings that are no valid solid; empty when every one is.
std::string cityOutputWarning(const std::string& path, const CityOutputReport& report);
