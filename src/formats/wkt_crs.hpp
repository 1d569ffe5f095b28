#pragma once

#include "cloud/coordinate_system.hpp"

#include <string_view>

// The system an OGC WKT describes, WKT 1 (PROJCS, GEOGCS, COMPD_CS, ...; also the ESRI and GDAL
// spellings) or WKT 2 (PROJCRS, GEOGCRS, COMPOUNDCRS, BOUNDCRS, ...): the EPSG code of the outer
// system (its own AUTHORITY["EPSG","N"] or ID["EPSG",N]; for a compound without one, that of its
// horizontal part), the code of the vertical part, the outer name, the horizontal length unit
// (of a projected or geocentric system: its UNIT or LENGTHUNIT, directly or on its axes), and
// `wkt` itself with trailing NULs and blanks removed. Text that is not a WKT coordinate system
// gives an unknown system (every field empty, `wkt` too).
CoordinateSystem wktCoordinateSystem(std::string_view wkt);
