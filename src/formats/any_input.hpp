#pragma once

#include "cloud/point_cloud.hpp"
#include "formats/input_format.hpp"
#include "formats/xyzn_reader.hpp"
#include "io/errors.hpp"
#include "preparation/preparation_options.hpp"
#include "preparation/prepare_points.hpp"

#include <filesystem>

// What reading one input of any format gave beyond the cloud.
struct InputReadReport
{
    InputFormat format = InputFormat::Unknown;
    // For xyzn as readPointCloud reports it. For the other formats hasGround is true whenever
    // the cloud has points, and the skipped counts are the reader's skipped points (text lines,
    // PLY vertices; firstSkippedLine is 0 for a binary file).
    ReadReport read;
    std::size_t withheldDropped = 0; // LAS points flagged withheld, left out
    bool prepared = false;           // the points went through preparePoints
    PreparationReport preparation;   // when prepared
};

// Reads the input at `path` into `cloud` by the format of its extension: an xyzn file with
// readPointCloud, unchanged; a LAS, LAZ, PLY or xyz file with its reader and then preparePoints
// with `options`; a file of any other extension as xyzn. Throws InputError naming the file for
// whatever the reader or the preparation refuses. `progress` hears how much of an xyzn file was
// read.
InputReadReport readAnyInput(PointCloud& cloud, const std::filesystem::path& path,
                             const PreparationOptions& options, const Progress& progress = {});
