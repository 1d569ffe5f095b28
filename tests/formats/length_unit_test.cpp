#include "formats/length_unit.hpp"

#include "formats/wkt_crs.hpp"

#include <gtest/gtest.h>

#include <string>

namespace
{

// As a LAS 1.4 sample file holds it (tests/data/real/las/evlr_fmt6.las): in US survey feet, its
// vertical system nested inside the projected one.
const std::string kNewMexicoFeet =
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

} // namespace

TEST(LengthUnitTest, UnitNamesForMessages)
{
    CoordinateSystem crs;
    EXPECT_EQ(lengthUnitName(crs), "unknown unit");
    crs = wktCoordinateSystem(kNewMexicoFeet);
    EXPECT_EQ(lengthUnitName(crs), "US survey foot");
    EXPECT_EQ(crsLabel(crs), "EPSG:2903");
    crs.unit = LengthUnit::Other;
    crs.metresPerUnit = 20.1168;
    EXPECT_EQ(lengthUnitName(crs), "unit of 20.1168 m");
    EXPECT_EQ(crsLabel(wktCoordinateSystem(R"w(PROJCS["local",UNIT["metre",1]])w")), "local");
}
