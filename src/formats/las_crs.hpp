#pragma once

#include "cloud/coordinate_system.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The system an OGC WKT describes, WKT 1 (PROJCS, GEOGCS, COMPD_CS, ...; also the ESRI and GDAL
// spellings) or WKT 2 (PROJCRS, GEOGCRS, COMPOUNDCRS, BOUNDCRS, ...): the EPSG code of the outer
// system (its own AUTHORITY["EPSG","N"] or ID["EPSG",N]; for a compound without one, that of its
// horizontal part), the code of the vertical part, the outer name, the horizontal length unit
// (of a projected or geocentric system: its UNIT or LENGTHUNIT, directly or on its axes), and
// `wkt` itself with trailing NULs and blanks removed. Text that is not a WKT coordinate system
// gives an unknown system (every field empty, `wkt` too).
CoordinateSystem wktCoordinateSystem(std::string_view wkt);

// One key of a GeoTIFF key directory, with the value it points to in the other records.
struct GeoKey
{
    int id = 0;                   // KeyID: 3072 ProjectedCSTypeGeoKey, ...
    int location = 0;             // 0: the value is `value`; 34736: a double; 34737: text
    int count = 0;                // values (or characters) it points to
    int value = 0;                // the value itself, or the index of the first value it points to
    std::optional<double> number; // location 34736: the double at `value`, when finite and there
    std::optional<std::string> text; // location 34737: its text without the closing '|' and
                                     // NULs, when it lies within the record
};

// The keys of a GeoKeyDirectoryTag (`directory`), in their order, with what they point to in
// `doubles` and `ascii` (the three records' payloads, little-endian); keys beyond the end of the
// directory are left out. Never fails.
std::vector<GeoKey> geoKeys(std::string_view directory, std::string_view doubles,
                            std::string_view ascii);

// The system GeoTIFF keys describe (the three records' payloads, little-endian): the EPSG code of
// ProjectedCSTypeGeoKey (3072), else, unless the model is projected, of GeographicTypeGeoKey
// (2048); VerticalCSTypeGeoKey (4096); the name from PCSCitationGeoKey, GTCitationGeoKey or
// GeogCitationGeoKey; the unit of ProjLinearUnitsGeoKey (3076), with ProjLinearUnitSizeGeoKey
// (3077) for a user-defined one. Keys that point outside their records are left out.
CoordinateSystem geoKeyCoordinateSystem(std::string_view directory, std::string_view doubles,
                                        std::string_view ascii);

// The code of "EPSG:N" (the prefix in any case, N a whole number from 1 to 2147483647); nothing
// for any other text.
std::optional<int> parseEpsgText(std::string_view text);

// The unit's name for messages: "metre", "foot", "US survey foot", or for another one its length
// ("unit of 0.201168 m"); "unknown unit" when unknown.
std::string lengthUnitName(const CoordinateSystem& crs);
