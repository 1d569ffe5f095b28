#pragma once

#include "cloud/point_cloud.hpp"
#include "cloud/raw_points.hpp"
#include "io/errors.hpp"
#include "preparation/point_selection.hpp"
#include "preparation/preparation_options.hpp"

#include <cstddef>
#include <string>

// What the preparation of one input did, for the progress output.
struct PreparationReport
{
    SelectionRule rule = SelectionRule::Classes;
    std::size_t groundPoints = 0;   // flattened ground points in the cloud
    std::size_t raisedPoints = 0;   // raised points in the cloud
    std::size_t otherClasses = 0;   // points of neither class list, left out
    std::size_t belowMinHeight = 0; // raised points left out for being too low
    double groundHeight = 0.0;      // the cloud's ground height
    bool groundHeightGiven = false; // from the GroundHeight option rather than the median
    bool normalsEstimated = false;  // false when the raised points kept the file's normals
    bool classesRead = false;       // the file gave its points classes (LAS, PLY with one)
};

// Turns the points of a LAS, PLY or xyz file into the oriented cloud the meshing reads:
// 1. ground and raised points are selected (selectPoints);
// 2. the ground height is options.GroundHeight, else the median ground height rounded to
//    options.GroundHeightStep;
// 3. ground points are moved to exactly that height with the normal (0, 0, 1); raised points
//    less than options.MinHeight above it are left out;
// 4. raised points keep the file's normals or, without them, get upward PCA normals over their
//    options.Neighbours nearest raised points.
// The cloud holds the raised points, then the ground points, each in file order; its bounds
// are those readPointCloud gives for the same points. An input without points gives an empty
// cloud. Throws InputError (empty file name) when there are points but no ground point and no
// GroundHeight.
PreparationReport preparePoints(const RawPoints& points, const PreparationOptions& options,
                                PointCloud& cloud);

// One line for the verbose output: the rule used, the counts and the ground height.
std::string describePreparation(const PreparationReport& report);

// The warning the selection by height calls for, empty after a selection by class or without
// raised points: with no ground or building class to go by, whatever stands high enough above the
// ground (trees, cars, masts) is taken for a building. Names the class lists of `options` when
// the file had classes.
std::string selectionWarning(const PreparationReport& report, const PreparationOptions& options);
