#pragma once

#include "preparation/point_selection.hpp"

#include <cstddef>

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
    // Flat: the spread of the ground heights (1st to 99th percentile) and the raised points left
    // out for lying below the flattened ground, which call for Ground=terrain.
    double groundLow = 0.0;
    double groundHigh = 0.0;
    std::size_t belowGround = 0;
    // Terrain (groundHeight is then the base of the solid): the terrain model's cells with at
    // least AcceptNumber kept points and with fewer, the lowest and highest terrain, and the
    // points given to the cells with fewer.
    bool terrain = false;
    std::size_t measuredCells = 0;
    std::size_t filledCells = 0;
    double terrainLow = 0.0;
    double terrainHigh = 0.0;
    std::size_t addedPoints = 0;
};
