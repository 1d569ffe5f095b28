#pragma once

// The heights (world z, input units) a preview's colours stand for. The colour map runs from
// `low` to `high`, percentiles that keep a few outliers (a mast, a stray low vertex) from
// washing out the colours of all other roofs; heights beyond take the end colours, and
// `lowest` and `highest` say how far the mesh reaches past them.
struct HeightRange
{
    double low = 0.0;     // the kLowPercentile-th percentile of the vertex heights: the ground
    double high = 1.0;    // the kHighPercentile-th percentile of the surface triangles' centres
    double lowest = 0.0;  // the lowest vertex
    double highest = 1.0; // the highest vertex
};

inline constexpr int kLowPercentile = 1;
inline constexpr int kHighPercentile = 99;
