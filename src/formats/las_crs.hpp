#pragma once

#include "cloud/coordinate_system.hpp"

#include <optional>
#include <string>
#include <string_view>

// The records of a LAS file that describe its coordinate system: the payloads of its variable
// length records (and LAS 1.4 extended ones) of user id "LASF_Projection". The first record of
// each kind counts; the math transform WKT (record 2111) is none of them.
struct LasProjectionRecords
{
    std::string geoKeyDirectory; // record 34735: GeoTIFF GeoKeyDirectoryTag, 16-bit values
    std::string geoDoubleParams; // record 34736: GeoDoubleParamsTag, 64-bit floats
    std::string geoAsciiParams;  // record 34737: GeoAsciiParamsTag
    std::string wkt;             // record 2112: the coordinate system as OGC WKT
    bool wktFlagged = false;     // the header's global encoding bit 4: the system is the WKT
};

// Whether a record of `userId` (its 16-byte field, NUL padding and all) and `recordId` is one of
// the projection records; the reader reads the payload of these only.
bool isProjectionRecord(std::string_view userId, int recordId);

// Keeps `payload` as the record `recordId` (one that isProjectionRecord accepts) unless a record
// of that kind was kept before.
void keepProjectionRecord(LasProjectionRecords& records, int recordId, std::string_view payload);

// The system a LAS file's records describe. The WKT when the header flags it or there are no
// GeoTIFF keys, else the keys; a field the chosen one leaves unknown is taken from the other.
// Records that do not parse describe nothing; this never fails.
CoordinateSystem lasCoordinateSystem(const LasProjectionRecords& records);

// The code of "EPSG:N" (the prefix in any case, N a whole number from 1 to 2147483647); nothing
// for any other text.
std::optional<int> parseEpsgText(std::string_view text);
