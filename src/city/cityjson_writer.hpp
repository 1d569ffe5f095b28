#pragma once

#include "city/city_model.hpp"
#include "cloud/coordinate_system.hpp"
#include "io/atomic_file.hpp" // OutputError
#include "io/errors.hpp"

#include <array>
#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

// What a city model file says about itself besides its objects.
struct CityMetadata
{
    CoordinateSystem crs; // its EPSG code names the referenceSystem; none when unknown
    std::string title;
    std::vector<std::pair<std::string, std::string>> settings; // the run's, by key
};

// The id of the building at `index` (from 0) of a model: "building_N", N from 1.
std::string buildingId(std::size_t index);

// The CityJSON 2.0 text of the model: the metadata (title, referenceSystem, geographicalExtent
// of the vertices, the settings as "+halvaneSettings"), the transform, one Building per building
// (in seqOrder, the k-th from 0 named buildingId(k); a Solid of lod "2.2" when it is solid, else a
// MultiSurface, each with its semantic surfaces RoofSurface, WallSurface and GroundSurface and its
// attributes), the terrain as one TINRelief (a CompositeSurface) when it has any, and the integer
// vertices.
std::string formatCityJson(const CityModel& model, const CityMetadata& metadata);

// The first line of a CityJSONSeq stream of the model: a CityJSON object without city objects
// or vertices, holding the transform and the metadata, `extent` its geographicalExtent (six
// numbers: the lower corner, then the upper one, in world coordinates). Ends in a newline.
std::string formatCityJsonSeqHeader(const CityModel& model, const CityMetadata& metadata,
                                    std::span<const double, 6> extent);

// One line of a CityJSONSeq stream: the CityJSONFeature of building `index` under `id`, with its
// own vertices (integers on the model's transform), in the order its surfaces first use them.
// Ends in a newline.
std::string formatCityJsonFeature(const CityModel& model, std::size_t index, const std::string& id);

// The line of a CityJSONSeq stream that holds the terrain: the CityJSONFeature "terrain" of its
// TINRelief, with its own vertices in the order its triangles first use them. Ends in a newline.
std::string formatCityJsonTerrainFeature(const CityModel& model);

// The geographicalExtent of the model's vertices in world coordinates; zeros when it has none.
std::array<double, 6> cityExtent(const CityModel& model);

// The order of the buildings in a CityJSONSeq stream: by their lowest corners (x, then y, then
// z), which do not depend on the order of the mesh's faces.
std::vector<std::size_t> seqOrder(const CityModel& model);

// Writes the CityJSONSeq stream of the model to `path` through an AtomicFile: the header line,
// then one feature a building in seqOrder, the k-th (from 0) named buildingId(k), then the
// terrain's feature when it has any. Throws
// OutputError naming it.
void writeCityJsonSeq(const std::filesystem::path& path, const CityModel& model,
                      const CityMetadata& metadata);

// Writes formatCityJson's text to `path` through an AtomicFile. Throws OutputError naming it.
void writeCityJson(const std::filesystem::path& path, const CityModel& model,
                   const CityMetadata& metadata);
