#pragma once

#include "cloud/bin_points.hpp"
#include "cloud/binned_cloud.hpp"
#include "cloud/grid_bins.hpp"
#include "cloud/grid_frame.hpp"
#include "cloud/grid_index.hpp"
#include "cloud/meshing_options.hpp"
#include "cloud/point_cloud.hpp"
#include "quadtree/level_pyramid.hpp"
#include "quadtree/quadtree.hpp"
#include "sampling/sample_field.hpp"
#include "sampling/surface_samples.hpp"

// Every record the driver passes between the stages, in one place, for tests that run stages
// one by one and look at what each wrote. The cloud stays where it was read and must outlive
// the records.
struct StageRecords
{
    const PointCloud* cloud = nullptr; // not owned
    GridFrame frame;
    MeshingOptions options;
    GridBins bins;
    SampleField field;
    LevelPyramid pyramid;
};

inline BinnedCloud binnedCloud(const StageRecords& records)
{
    return {records.frame, *records.cloud, records.bins};
}

// The frame of `cloud` as the driver lays it out (origin boundsMin, its ground height) with the
// given cell counts, depth and gridSize from them; the points binned.
inline void layOutGrid(StageRecords& records, const PointCloud& cloud, double gridLength,
                       int cellCountX, int cellCountY)
{
    records.cloud = &cloud;
    records.frame.origin = cloud.boundsMin;
    records.frame.groundHeight = cloud.groundHeight;
    records.frame.gridLength = gridLength;
    records.frame.cellCountX = cellCountX;
    records.frame.cellCountY = cellCountY;
    sizeSampleGrid(records.frame);
    binPoints(cloud, records.frame, records.bins);
}

// The sampling stage with the options the driver derives from these settings.
inline void sampleWith(StageRecords& records, double relativeDistance, double relativeZ,
                       int acceptNumber)
{
    records.options.acceptNumber = acceptNumber;
    records.options.clusterDistance = records.frame.gridLength * relativeDistance;
    records.options.clusterHeight = records.frame.gridLength * relativeZ;
    sampleHeightField(binnedCloud(records), records.options, records.field);
}

// The quadtree stage with these QEF settings.
inline void quadtreeWith(StageRecords& records, double weight, double errorTolerance,
                         double singularTolerance)
{
    records.options.weight = weight;
    records.options.errorTolerance = errorTolerance;
    records.options.singularTolerance = singularTolerance;
    buildQuadtree(binnedCloud(records), records.field, records.options, records.pyramid);
}

// The surface sample of grid point (x, y) of the whole square grid: the stored sample, or for a
// grid point that is not stored, the ground at its place with the normal up, as the sampling
// stage would have written it.
inline HermiteSample surfaceSampleAt(const StageRecords& records, int x, int y)
{
    const SampleField& field = records.field;
    if (x < field.columns && y < field.rows)
        return surfaceSample(field, x, y);
    const GridFrame& frame = records.frame;
    return {{frame.origin.x + x * frame.gridLength, frame.origin.y + y * frame.gridLength,
             frame.groundHeight},
            {0.0, 0.0, 1.0}};
}

// The wall sample of `slot`, or null when none was written.
inline const HermiteSample* wallAt(const SampleField& field, std::size_t slot)
{
    const std::ptrdiff_t wall = wallIndex(field, slot);
    return wall < 0 ? nullptr : &field.boundarySamples[static_cast<std::size_t>(wall)];
}
