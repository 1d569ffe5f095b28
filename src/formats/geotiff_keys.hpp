#pragma once

#include "cloud/coordinate_system.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The LAS record ids of the three GeoTIFF records; a key's location names the record its value
// lies in by the same number.
inline constexpr int kGeoKeyDirectoryRecord = 34735;
inline constexpr int kGeoDoubleParamsRecord = 34736;
inline constexpr int kGeoAsciiParamsRecord = 34737;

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
