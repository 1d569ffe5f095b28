#pragma once

#include "cloud/point_cloud.hpp"
#include "cloud/raw_points.hpp"
#include "io/errors.hpp"
#include "preparation/point_selection.hpp"
#include "preparation/preparation_options.hpp"
#include "preparation/preparation_report.hpp"

#include <cstddef>
#include <string>

// Turns the points of a LAS, PLY or xyz file into the oriented cloud the meshing reads:
// 1. ground and raised points are selected (selectPoints);
// 2. the ground height is options.GroundHeight, else the median ground height rounded to
//    options.GroundHeightStep;
// 3. ground points are moved to exactly that height with the normal (0, 0, 1); raised points
//    less than options.MinHeight above it are left out;
// 4. raised points keep the file's normals or, without them, get upward PCA normals over their
//    options.Neighbours nearest raised points.
// The cloud holds the raised points, then the ground points, each in file order; its bounds
// are those readPointCloud gives for the same points. With options.Ground = Terrain the ground
// keeps its relief instead (prepareTerrainPoints). An input without points gives an empty
// cloud. Throws InputError (empty file name) when there are points but no ground point and no
// GroundHeight.
PreparationReport preparePoints(const RawPoints& points, const PreparationOptions& options,
                                PointCloud& cloud);

// One line for the verbose output: the rule used, the counts and the ground height.
std::string describePreparation(const PreparationReport& report);

// The warning of a flat ground that is not flat: the ground heights' 1st to 99th percentile span
// more than kFlatSpan, or raised points lay below the flattened ground; names --terrain. Empty
// when neither holds or after a terrain preparation.
std::string flatGroundWarning(const PreparationReport& report);

// The span of ground heights above which the flattening warns.
inline constexpr double kFlatSpan = 1.0;

// The warning the selection by height calls for, empty after a selection by class or without
// raised points: with no ground or building class to go by, whatever stands high enough above the
// ground (trees, cars, masts) is taken for a building. Names the class lists of `options` when
// the file had classes.
std::string selectionWarning(const PreparationReport& report, const PreparationOptions& options);
