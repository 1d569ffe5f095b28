/*
 * Checks the unit name and the label that messages show for a coordinate system, taking one object
 * from its default state through a parsed text to a hand-set unit of 20.1168 m.
 */
#include "formats/length_unit.hpp"

#include "formats/crs_test_texts.hpp"
#include "formats/wkt_crs.hpp"

#include <gtest/gtest.h>

#include <string>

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
