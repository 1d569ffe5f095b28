#pragma once

// The coordinate systems and GeoTIFF keys the tests of the CRS readers share.

#include "cloud/coordinate_system.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

// The WKT a LAS 1.4 file of the French LiDAR HD holds (tests/data/real/las/lidarhd_small.las).
inline const std::string kLambert93 =
    R"w(PROJCS["RGF93 v1 / Lambert-93",GEOGCS["RGF93 v1",DATUM["Reseau_Geodesique_Francais_1993_v1",)w"
    R"w(SPHEROID["GRS 1980",6378137,298.257222101,AUTHORITY["EPSG","7019"]],AUTHORITY["EPSG","6171"]],)w"
    R"w(PRIMEM["Greenwich",0,AUTHORITY["EPSG","8901"]],UNIT["degree",0.0174532925199433,)w"
    R"w(AUTHORITY["EPSG","9122"]],AUTHORITY["EPSG","4171"]],PROJECTION["Lambert_Conformal_Conic_2SP"],)w"
    R"w(PARAMETER["latitude_of_origin",46.5],PARAMETER["central_meridian",3],)w"
    R"w(PARAMETER["standard_parallel_1",49],PARAMETER["standard_parallel_2",44],)w"
    R"w(PARAMETER["false_easting",700000],PARAMETER["false_northing",6600000],)w"
    R"w(UNIT["metre",1,AUTHORITY["EPSG","9001"]],AXIS["Easting",EAST],AXIS["Northing",NORTH],)w"
    R"w(AUTHORITY["EPSG","2154"]])w";

// As a LAS 1.4 sample file holds it (tests/data/real/las/evlr_fmt6.las): in US survey feet, its
// vertical system nested inside the projected one.
inline const std::string kNewMexicoFeet =
    R"w(PROJCS["NAD83(HARN) / New Mexico Central (ftUS)",GEOGCS["NAD83(HARN)",)w"
    R"w(DATUM["NAD83_High_Accuracy_Reference_Network",SPHEROID["GRS 1980",6378137,298.257222101,)w"
    R"w(AUTHORITY["EPSG","7019"]],TOWGS84[0,0,0,0,0,0,0],AUTHORITY["EPSG","6152"]],)w"
    R"w(PRIMEM["Greenwich",0,AUTHORITY["EPSG","8901"]],UNIT["degree",0.0174532925199433,)w"
    R"w(AUTHORITY["EPSG","9122"]],AUTHORITY["EPSG","4152"]],PROJECTION["Transverse_Mercator"],)w"
    R"w(PARAMETER["latitude_of_origin",31],PARAMETER["central_meridian",-106.25],)w"
    R"w(PARAMETER["scale_factor",0.9999],PARAMETER["false_easting",1640416.667],)w"
    R"w(PARAMETER["false_northing",0],UNIT["US survey foot",0.3048006096012192,)w"
    R"w(AUTHORITY["EPSG","9003"]],AXIS["X",EAST],AXIS["Y",NORTH],AUTHORITY["EPSG","2903"],)w"
    R"w(VERTCS["North American Vertical Datum of 1988",VERT_DATUM["North American Vertical Datum )w"
    R"w(1988",2005,AUTHORITY["EPSG","5103"]],UNIT["US survey foot",1.0],)w"
    R"w(AXIS["Gravity-related height",UP],AUTHORITY["EPSG","5703"]]])w";

// One expected reading of a coordinate system.
struct CrsCase
{
    const char* what;
    std::string wkt;
    int epsg;
    int verticalEpsg;
    std::string name;
    LengthUnit unit;
    double metresPerUnit;
};

inline void expectCrs(const CoordinateSystem& crs, const CrsCase& c)
{
    EXPECT_EQ(crs.epsg, c.epsg);
    EXPECT_EQ(crs.verticalEpsg, c.verticalEpsg);
    EXPECT_EQ(crs.name, c.name);
    EXPECT_EQ(crs.unit, c.unit);
    EXPECT_DOUBLE_EQ(crs.metresPerUnit, c.metresPerUnit);
}

// The length of the US survey foot in metres.
inline constexpr double kUsFoot = 1200.0 / 3937.0;

// A GeoTIFF key.
inline std::array<std::uint16_t, 4> key(int id, int location, int count, int value)
{
    return {static_cast<std::uint16_t>(id), static_cast<std::uint16_t>(location),
            static_cast<std::uint16_t>(count), static_cast<std::uint16_t>(value)};
}
