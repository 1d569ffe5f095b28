#pragma once

#include "cloud/vector3.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The entries of a list of positions bucketed by a grid of square columns over x and y, for exact
// nearest-entry queries. Entries are stored column by column, columns row by row (x fastest), and
// within a column in the order of the list.
struct NearestPointGrid
{
    std::vector<double> xs, ys, zs;      // the positions in column order, by coordinate
    std::vector<std::uint32_t> entries;  // slot s holds the list's entry entries[s]
    std::vector<std::uint32_t> starts;   // column c holds the slots [starts[c], starts[c + 1])
    double originX = 0.0, originY = 0.0; // the lower corner of column 0
    double side = 1.0;                   // the columns' side
    double slack = 0.0;                  // how far rounding may put a position past its column
    int columnsX = 1, columnsY = 1;      // columns along x and y
    bool suited = true;                  // false when a few columns hold most entries
};

// Fills `grid` with `positions` (finite, fewer than 2^32), its side picked so that the occupied
// columns hold about half of `neighbours` entries each, and never more than two columns per
// entry. The grid is unsuited (suited false, nothing else filled) when the entries pile up in
// few columns so that queries would compare far more than a few dozen candidates each, or when
// the squared distances could overflow.
void buildNearestPointGrid(std::span<const Vector3> positions, int neighbours,
                           NearestPointGrid& grid);

// The buffers of one thread's queries, reused from query to query.
struct NearestScratch
{
    std::vector<double> distances;
    std::vector<std::uint32_t> slots;
    std::vector<std::uint32_t> entries;
    double guess = 0.0; // the last query's k-th squared distance
};

// The `count` (at most the entries' number) entries nearest to the entry in slot `slot` by 3D
// distance, itself included, ordered by squared distance, equal distances by the lower entry:
// their slots into `slots`, their squared distances into `distances` (both of `count`). The
// squared distance of q and p is ((q.x - p.x)^2 + (q.y - p.y)^2) + (q.z - p.z)^2 in double
// precision, rounded at every step.
void nearestPoints(const NearestPointGrid& grid, std::size_t slot, std::size_t count,
                   NearestScratch& scratch, std::uint32_t* slots, double* distances);
