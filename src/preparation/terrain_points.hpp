#pragma once

#include "cloud/point_cloud.hpp"
#include "cloud/raw_points.hpp"
#include "preparation/point_selection.hpp"
#include "preparation/preparation_options.hpp"
#include "preparation/preparation_report.hpp"

#include <string>

// The points of the preparation over the terrain (options.Ground = Terrain), after the selection:
// 1. the terrain model (buildTerrainModel) over the cells of side options.terrainCellSide that
//    cover the selected points, placed as options.terrainFixedOrigin says; a selection by height
//    is made again above the terrain (splitByHeightAboveTerrain);
// 2. raised points less than options.MinHeight above the model under them are left out;
// 3. the cloud holds the raised points (the file's normals or estimated ones), then the ground
//    points at their measured heights (the file's normals or the model's), then four points on
//    the model, with its normals, in every cell that holds no kept point, so that no cell of the
//    meshing grid is empty;
// 4. its groundHeight is the base of the solid, options.BaseDepth below the lowest terrain, and
//    cloud.terrain the model. Its horizontal bounds are those of the selected points (the
//    model's cells are then the meshing grid's).
// Fills the counts, the terrain span and groundHeight of `report`. Throws InputError (empty file
// name) without ground points.
void prepareTerrainPoints(const RawPoints& points, const PointSelection& selection,
                          const PreparationOptions& options, PreparationReport& report,
                          PointCloud& cloud);

// The verbose line of a terrain preparation.
std::string describeTerrainPreparation(const PreparationReport& report);
