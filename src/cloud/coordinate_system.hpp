#pragma once

#include <string>

// The length unit of a coordinate system's horizontal axes.
enum class LengthUnit
{
    Unknown, // not stated, or angular (a geographic system in degrees)
    Metre,
    Foot,         // the international foot, 0.3048 m
    UsSurveyFoot, // 1200/3937 m
    Other,        // another length, metresPerUnit long
};

// The coordinate reference system an input's coordinates are in, as far as its file (or the run's
// --crs) names it. Every field may be unknown on its own.
struct CoordinateSystem
{
    int epsg = 0;         // EPSG code of the whole system (projected, geographic or compound); 0
                          // unknown
    int verticalEpsg = 0; // EPSG code of its vertical system; 0 unknown
    std::string name;     // its own name (a WKT's first text, a GeoTIFF citation); may be empty
    std::string wkt;      // its OGC WKT as given; empty when there is none
    LengthUnit unit = LengthUnit::Unknown;
    double metresPerUnit = 0.0; // the length of one horizontal unit in metres; 0 when unknown
};

// Whether the system is named at all.
inline bool crsIsKnown(const CoordinateSystem& crs)
{
    return crs.epsg != 0 || !crs.name.empty() || !crs.wkt.empty();
}

// The system as reports and file metadata name it: "EPSG:NNNN" when its code is known, else its
// name; empty when it is unknown or has neither.
inline std::string crsLabel(const CoordinateSystem& crs)
{
    if (crs.epsg != 0)
        return "EPSG:" + std::to_string(crs.epsg);
    return crs.name;
}

// Whether the horizontal unit is a length other than the metre: the lengths of the settings,
// which are metres, then differ from the input's.
inline bool unitIsNotMetre(const CoordinateSystem& crs)
{
    return crs.unit != LengthUnit::Unknown && crs.unit != LengthUnit::Metre &&
           crs.metresPerUnit > 0.0;
}
