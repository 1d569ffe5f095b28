#pragma once

#include "cloud/grid_frame.hpp"
#include "quadtree/level_pyramid.hpp"
#include "quadtree/quadtree_cell.hpp"

// The square a quadtree cell covers, in world x and y.
struct CellSquare
{
    double minX = 0.0;
    double minY = 0.0;
    double maxX = 0.0;
    double maxY = 0.0;
};

// How far inside its square a bounded vertex stays, as a fraction of GridLength, and at least (on
// squares of four times that side and more) in input units: the vertices of two neighbouring
// cells then never coincide (which would leave zero-area faces between them), and stay 2 mm apart
// for a client that merges vertices within a millimetre.
inline constexpr double kSquareInset = 1e-3;
inline constexpr double kLeastSquareInset = 1e-3;

// Layers of one cell closer in height than this, or this close above the ground, count as one: the
// wall between them would be thinner than a client merging vertices within a millimetre keeps.
inline constexpr double kThinLayer = 1e-2;

// The inset of boundCellVertices on a grid of `gridLength`.
inline double squareInset(double gridLength)
{
    const double least =
        kLeastSquareInset < 0.25 * gridLength ? kLeastSquareInset : 0.25 * gridLength;
    const double relative = kSquareInset * gridLength;
    return relative > least ? relative : least;
}

// Keeps the solved vertices of `cell` inside its square and at or above the ground. A solution
// whose shared x and y leave the square shrunk by `inset` takes the nearest x and y inside it,
// and its layer heights are solved again from the cell's QEF with x and y held there (around the
// mass point's heights, singular values at or below singularTolerance times the largest dropped,
// as the QEF solve does). Then a layer below groundHeight, or above it by at most kThinLayer, is
// set to it, and a layer at most kThinLayer above the next lower one (chained from the lowest) to
// that one's height, so that welding makes them one vertex. `boundsMin` is the frame of the QEF
// and the mass point. Cells without vertices are left as they are.
void boundCellVertices(QuadtreeCell& cell, const CellSquare& square, double inset,
                       const Vector3& boundsMin, double groundHeight, double singularTolerance);

// boundCellVertices on every collapsible cell of every level (the leaves are among them), after
// buildQuadtree and before polygon generation. A cell's vertices feed no other cell (parents
// merge the QEFs and mass points of their children, never their vertices), so bounding them
// here is the same as bounding each solution as it is made.
void boundQuadtreeVertices(const GridFrame& frame, double singularTolerance, LevelPyramid& pyramid);
