#pragma once

#include "app/run_options.hpp"
#include "cloud/coordinate_system.hpp"
#include "cloud/vector3.hpp"
#include "mesh/mesh.hpp"

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>

// What writing a city model found: its buildings, and those that are no valid solid (written
// as multi-surfaces) with the reason of the first.
struct CityOutputReport
{
    std::size_t buildings = 0;
    std::size_t notSolid = 0;
    std::string firstDefect;
};

// Writes the CityJSON file of a repaired flat-ground mesh to `path` (through an AtomicFile): its
// buildings as solids (city/building_solids), counted against the raised points of `points` over
// their footprints, with `crs`, the run's settings and `title` in the metadata. Throws
// OutputError naming `path`.
CityOutputReport writeCityOutput(const std::filesystem::path& path, const Mesh& mesh,
                                 double groundHeight, std::span<const Vector3> points,
                                 const CoordinateSystem& crs, const RunOptions& runOptions,
                                 const std::string& title);

// The warning of a city model with buildings that are no valid solid; empty when every one is.
std::string cityOutputWarning(const std::string& path, const CityOutputReport& report);
