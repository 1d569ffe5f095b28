/*
 * Feeds coordinate system texts to wktCoordinateSystem and checks the code, vertical code, name,
 * length unit and kept WKT that come back. The constants are whole systems that the first test
 * uses alone or splices into compound and bound ones, so one text serves as both an outer system
 * and a nested part. The later tests cover the ends of the text and input that must give an
 * unknown system.
 */
#include "formats/wkt_crs.hpp"

#include "formats/crs_test_texts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Six AUTHORITY codes of nested parts (7004, 6289, 8901, 9122, 4289, 9001) come before the
// system's own 28992, so taking the first code found gives a wrong answer. The degree unit inside
// GEOGCS likewise precedes the metre that counts.
const std::string kRdNew =
    R"w(PROJCS["Amersfoort / RD New",GEOGCS["Amersfoort",DATUM["Amersfoort",)w"
    R"w(SPHEROID["Bessel 1841",6377397.155,299.1528128,AUTHORITY["EPSG","7004"]],)w"
    R"w(AUTHORITY["EPSG","6289"]],PRIMEM["Greenwich",0,AUTHORITY["EPSG","8901"]],)w"
    R"w(UNIT["degree",0.0174532925199433,AUTHORITY["EPSG","9122"]],AUTHORITY["EPSG","4289"]],)w"
    R"w(PROJECTION["Oblique_Stereographic"],PARAMETER["latitude_of_origin",52.1561605555556],)w"
    R"w(PARAMETER["central_meridian",5.38763888888889],PARAMETER["scale_factor",0.9999079],)w"
    R"w(PARAMETER["false_easting",155000],PARAMETER["false_northing",463000],)w"
    R"w(UNIT["metre",1,AUTHORITY["EPSG","9001"]],AXIS["Easting",EAST],AXIS["Northing",NORTH],)w"
    R"w(AUTHORITY["EPSG","28992"]])w";

// Serves as the second part of the compounds and as a system alone. Its own code is 5709; 5109
// belongs to the datum.
const std::string kNapHeight =
    R"w(VERT_CS["NAP height",VERT_DATUM["Normaal Amsterdams Peil",2005,AUTHORITY["EPSG","5109"]],)w"
    R"w(UNIT["metre",1,AUTHORITY["EPSG","9001"]],AXIS["Gravity-related height",UP],)w"
    R"w(AUTHORITY["EPSG","5709"]])w";

// WKT 2 writes codes as bare numbers in ID, and here no unit stands at the outer level: each axis
// carries its own LENGTHUNIT. The w delimiter is needed because the text holds a round bracket
// followed by a quote, which would end a plain raw string.
const std::string kLambert93Wkt2 =
    R"w(PROJCRS["RGF93 v1 / Lambert-93",BASEGEOGCRS["RGF93 v1",DATUM["Reseau Geodesique Francais )w"
    R"w(1993 v1",ELLIPSOID["GRS 1980",6378137,298.257222101,LENGTHUNIT["metre",1]]],)w"
    R"w(PRIMEM["Greenwich",0,ANGLEUNIT["degree",0.0174532925199433]],ID["EPSG",4171]],)w"
    R"w(CONVERSION["Lambert-93",METHOD["Lambert Conic Conformal (2SP)",ID["EPSG",9802]],)w"
    R"w(PARAMETER["False easting",700000,LENGTHUNIT["metre",1],ID["EPSG",8826]]],)w"
    R"w(CS[Cartesian,2],AXIS["easting (X)",east,ORDER[1],LENGTHUNIT["metre",1]],)w"
    R"w(AXIS["northing (Y)",north,ORDER[2],LENGTHUNIT["metre",1]],ID["EPSG",2154]])w";

// Its false easting in metres inside the conversion, its axes in US survey feet: the unit is the
// axes'.
const std::string kTexasFeetWkt2 =
    R"w(PROJCRS["NAD83 / Texas Central (ftUS)",BASEGEOGCRS["NAD83",DATUM["North American Datum )w"
    R"w(1983",ELLIPSOID["GRS 1980",6378137,298.257222101,LENGTHUNIT["metre",1]]],)w"
    R"w(PRIMEM["Greenwich",0,ANGLEUNIT["degree",0.0174532925199433]]],)w"
    R"w(CONVERSION["SPCS83 Texas Central zone (US survey foot)",METHOD["Lambert Conic Conformal )w"
    R"w((2SP)"],PARAMETER["False easting",700000,LENGTHUNIT["metre",1]]],CS[Cartesian,2],)w"
    R"w(AXIS["easting (X)",east,ORDER[1]],AXIS["northing (Y)",north,ORDER[2]],)w"
    R"w(LENGTHUNIT["US survey foot",0.304800609601219],ID["EPSG",2277]])w";

// The only LENGTHUNIT belongs to the ellipsoid and the axes are in degrees, so the expected length
// unit is Unknown with factor 0.
const std::string kWgs84Wkt2 =
    R"w(GEOGCRS["WGS 84",DATUM["World Geodetic System 1984",ELLIPSOID["WGS 84",6378137,)w"
    R"w(298.257223563,LENGTHUNIT["metre",1]]],PRIMEM["Greenwich",0,ANGLEUNIT["degree",)w"
    R"w(0.0174532925199433]],CS[ellipsoidal,2],AXIS["geodetic latitude (Lat)",north,ORDER[1],)w"
    R"w(ANGLEUNIT["degree",0.0174532925199433]],AXIS["geodetic longitude (Lon)",east,ORDER[2],)w"
    R"w(ANGLEUNIT["degree",0.0174532925199433]],ID["EPSG",4326]])w";

} // namespace

// The outer system's own code (not one of its parts'), the vertical part's code, the name and
// the horizontal unit, over the spellings of WKT 1 and 2 that LAS files and .prj files carry.
TEST(WktCrsTest, WktGivesTheOuterCodeTheVerticalCodeAndTheUnit)
{
    // The compound's own 7415 follows both complete parts and must win over the 28992 inside the
    // first, while 5709 is still reported as the vertical code.
    const std::string compound = R"w(COMPD_CS["Amersfoort / RD New + NAP height",)w" + kRdNew +
                                 "," + kNapHeight + R"w(,AUTHORITY["EPSG","7415"]])w";
    // Each row gives a label, the WKT, the code, the vertical code, the name, the unit and its
    // length in metres; 0 stands for no code or no length. A compound without its own code takes
    // that of its horizontal part, 28992, but keeps its own name. A bound system answers for its
    // source, 2154, not for the target's 4326. A chain has no enumerator of its own, so it is
    // Other with 20.1168.
    const CrsCase cases[] = {
        {"WKT 1 with AUTHORITY", kLambert93, 2154, 0, "RGF93 v1 / Lambert-93", LengthUnit::Metre,
         1.0},
        {"WKT 1 in US survey feet, vertical nested", kNewMexicoFeet, 2903, 5703,
         "NAD83(HARN) / New Mexico Central (ftUS)", LengthUnit::UsSurveyFoot, kUsFoot},
        {"WKT 1 compound with its own code", compound, 7415, 5709,
         "Amersfoort / RD New + NAP height", LengthUnit::Metre, 1.0},
        {"WKT 1 compound without one",
         R"w(COMPD_CS["RD + NAP",)w" + kRdNew + "," + kNapHeight + "]", 28992, 5709, "RD + NAP",
         LengthUnit::Metre, 1.0},
        {"WKT 1 in international feet",
         R"w(PROJCS["NAD83 / Arizona Central (ft)",GEOGCS["NAD83",UNIT["degree",0.0174532925199433]],)w"
         R"w(PROJECTION["Transverse_Mercator"],UNIT["foot",0.3048,AUTHORITY["EPSG","9002"]],)w"
         R"w(AUTHORITY["EPSG","2223"]])w",
         2223, 0, "NAD83 / Arizona Central (ft)", LengthUnit::Foot, 0.3048},
        {"WKT 1 in another unit",
         R"w(PROJCS["chains",GEOGCS["g",UNIT["degree",0.0174532925199433]],UNIT["chain",20.1168]])w",
         0, 0, "chains", LengthUnit::Other, 20.1168},
        {"ESRI WKT without codes",
         R"w(PROJCS["RD_New",GEOGCS["GCS_Amersfoort",DATUM["D_Amersfoort",SPHEROID["Bessel_1841",)w"
         R"w(6377397.155,299.1528128]],PRIMEM["Greenwich",0.0],UNIT["Degree",0.0174532925199433]],)w"
         R"w(PROJECTION["Double_Stereographic"],UNIT["Meter",1.0]])w",
         0, 0, "RD_New", LengthUnit::Metre, 1.0},
        {"WKT 1 geographic: angles, no length unit",
         R"w(GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",6378137,298.257223563]],)w"
         R"w(UNIT["degree",0.0174532925199433],AUTHORITY["EPSG","4326"]])w",
         4326, 0, "WGS 84", LengthUnit::Unknown, 0.0},
        {"round brackets, blanks, a doubled quote",
         " PROJCS ( \"a \"\"b\"\"\" , UNIT ( \"metre\" , 1 ) , AUTHORITY ( \"epsg\" , \"1234\" ) "
         ") ",
         1234, 0, "a \"b\"", LengthUnit::Metre, 1.0},
        {"WKT 2 with ID and units on the axes", kLambert93Wkt2, 2154, 0, "RGF93 v1 / Lambert-93",
         LengthUnit::Metre, 1.0},
        {"WKT 2 in US survey feet, a parameter in metres", kTexasFeetWkt2, 2277, 0,
         "NAD83 / Texas Central (ftUS)", LengthUnit::UsSurveyFoot, kUsFoot},
        {"WKT 2 compound",
         R"w(COMPOUNDCRS["RGF93 v1 / Lambert-93 + NGF-IGN69 height",)w" + kLambert93Wkt2 +
             R"w(,VERTCRS["NGF-IGN69 height",VDATUM["Nivellement General de la France - IGN69"],)w"
             R"w(CS[vertical,1],AXIS["gravity-related height (H)",up,LENGTHUNIT["metre",1]],)w"
             R"w(ID["EPSG",5720]],ID["EPSG",5698]])w",
         5698, 5720, "RGF93 v1 / Lambert-93 + NGF-IGN69 height", LengthUnit::Metre, 1.0},
        {"WKT 2 geographic", kWgs84Wkt2, 4326, 0, "WGS 84", LengthUnit::Unknown, 0.0},
        {"WKT 2 bound: its source system",
         "BOUNDCRS[SOURCECRS[" + kLambert93Wkt2 + "],TARGETCRS[" + kWgs84Wkt2 +
             R"w(],ABRIDGEDTRANSFORMATION["to WGS 84",METHOD["Geocentric translations"],)w"
             R"w(PARAMETER["X-axis translation",0]]])w",
         2154, 0, "RGF93 v1 / Lambert-93", LengthUnit::Metre, 1.0},
        {"a vertical system alone", kNapHeight, 0, 5709, "NAP height", LengthUnit::Unknown, 0.0},
    };
    for (const CrsCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        const CoordinateSystem crs = wktCoordinateSystem(c.wkt);
        expectCrs(crs, c);
        // A code is not needed to be known: the "chains" and "RD_New" rows expect 0 for both codes
        // and still pass here.
        EXPECT_TRUE(crsIsKnown(crs));
        EXPECT_FALSE(crs.wkt.empty());
    }
}

// The WKT record ends in a NUL; the text kept for the .prj ends with the WKT's last bracket.
TEST(WktCrsTest, WktIsKeptWithoutItsTrailingNulsAndBlanks)
{
    // The count constructor is needed for the NULs, since a string literal converted to
    // std::string stops at its first one.
    const CoordinateSystem crs = wktCoordinateSystem(kLambert93 + " \n" + std::string(3, '\0'));
    EXPECT_EQ(crs.wkt, kLambert93);
    // A UTF-8 byte-order mark in front is dropped as well, along with the CR LF behind.
    EXPECT_EQ(wktCoordinateSystem("\xEF\xBB\xBF" + kRdNew + "\r\n").wkt, kRdNew);
}

// Text that is not a WKT coordinate system names none: no code, no name, no WKT to pass on.
TEST(WktCrsTest, TextThatIsNoSystemGivesAnUnknownOne)
{
    // Brackets must balance, match in kind and end the text, and the outer keyword must be a
    // system, which UNIT is not. The text cut after "2154" shows that a readable code does not
    // rescue a system whose brackets stay open.
    for (const std::string& text : std::vector<std::string>{
             std::string(), std::string("   "), std::string(4, '\0'), std::string("not a system"),
             R"(PROJCS["unclosed",UNIT["metre",1])", R"(UNIT["metre",1])",
             R"(PROJCS["a"] and more)", R"(PROJCS["a",UNIT["metre",1],AUTHORITY["EPSG","2154")",
             R"(PROJCS["a",UNIT["metre",1]))", R"w(PROJCS["unterminated text)w",
             kLambert93.substr(0, kLambert93.size() / 2),
             std::string(200, '[') + std::string(200, ']'), "PROJCS" + std::string(1000, '[')})
    {
        // Clipped so that the thousand-bracket text does not flood the failure message.
        SCOPED_TRACE(text.substr(0, 60));
        const CoordinateSystem crs = wktCoordinateSystem(text);
        EXPECT_FALSE(crsIsKnown(crs));
        EXPECT_TRUE(crs.wkt.empty());
        EXPECT_EQ(crs.unit, LengthUnit::Unknown);
    }
    // very deep nesting is refused, not followed down the stack
    std::string deep;
    // Makes 700,000 characters with no closing bracket. A parser that recursed once per level
    // without a limit could exhaust the stack and take the whole test program down.
    for (int i = 0; i < 100000; ++i)
        deep += "PROJCS[";
    EXPECT_FALSE(crsIsKnown(wktCoordinateSystem(deep)));
}
