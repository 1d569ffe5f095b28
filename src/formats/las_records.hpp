#pragma once

// The conversion of uncompressed LAS point records (as a LAS file holds them, or as the LAZ
// decoder gives them back) into RawPoints.

#include "cloud/raw_points.hpp"
#include "formats/las_header.hpp"

#include <cstddef>

// Empties `points` and reserves room for the layout's points.
void startLasPoints(RawPoints& points, const LasLayout& layout);

// Appends the points of `count` records of `layout.recordLength` bytes from `records` to
// positions and classes: the header's scale and offset applied in double precision, withheld
// points left out.
void appendLasRecords(const LasLayout& layout, const unsigned char* records, std::size_t count,
                      RawPoints& points);

// Counts the withheld points left out of the layout's points.
void finishLasPoints(RawPoints& points, const LasLayout& layout);
