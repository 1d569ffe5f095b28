#pragma once

#include "cloud/raw_points.hpp"
#include "io/errors.hpp"

#include <filesystem>
#include <string>
#include <string_view>

// Reads a LAS file (versions 1.0 to 1.4, point formats 0 to 10) into `points`: positions with
// the header's scale and offset applied in double precision, the classification of every point,
// and no normals. Points flagged withheld are left out and counted in withheldDropped. Variable
// and extended variable length records and any extra bytes of a record are skipped. The header
// is checked against the file size before any record is read. A file whose records are compressed
// (LAZ, whatever its name) is read by readLaz. Throws InputError (line 0) for a file that cannot
// be read, a wrong signature, an unknown version or point format, a record length below the
// format's size or a file shorter than its header claims.
void readLas(RawPoints& points, const std::filesystem::path& path);

// The same for a whole LAS file held in memory; `name` is the file named in errors.
void readLasBytes(RawPoints& points, std::string_view bytes, const std::string& name);
