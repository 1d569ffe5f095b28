#include "formats/las_crs.hpp"

#include "formats/las_test_file.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// The WKT a LAS 1.4 file of the French LiDAR HD holds (tests/data/real/las/lidarhd_small.las).
const std::string kLambert93 =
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

const std::string kNapHeight =
    R"w(VERT_CS["NAP height",VERT_DATUM["Normaal Amsterdams Peil",2005,AUTHORITY["EPSG","5109"]],)w"
    R"w(UNIT["metre",1,AUTHORITY["EPSG","9001"]],AXIS["Gravity-related height",UP],)w"
    R"w(AUTHORITY["EPSG","5709"]])w";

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

const std::string kWgs84Wkt2 =
    R"w(GEOGCRS["WGS 84",DATUM["World Geodetic System 1984",ELLIPSOID["WGS 84",6378137,)w"
    R"w(298.257223563,LENGTHUNIT["metre",1]]],PRIMEM["Greenwich",0,ANGLEUNIT["degree",)w"
    R"w(0.0174532925199433]],CS[ellipsoidal,2],AXIS["geodetic latitude (Lat)",north,ORDER[1],)w"
    R"w(ANGLEUNIT["degree",0.0174532925199433]],AXIS["geodetic longitude (Lon)",east,ORDER[2],)w"
    R"w(ANGLEUNIT["degree",0.0174532925199433]],ID["EPSG",4326]])w";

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

void expectCrs(const CoordinateSystem& crs, const CrsCase& c)
{
    EXPECT_EQ(crs.epsg, c.epsg);
    EXPECT_EQ(crs.verticalEpsg, c.verticalEpsg);
    EXPECT_EQ(crs.name, c.name);
    EXPECT_EQ(crs.unit, c.unit);
    EXPECT_DOUBLE_EQ(crs.metresPerUnit, c.metresPerUnit);
}

constexpr double kUsFoot = 1200.0 / 3937.0;

// A GeoTIFF key.
std::array<std::uint16_t, 4> key(int id, int location, int count, int value)
{
    return {static_cast<std::uint16_t>(id), static_cast<std::uint16_t>(location),
            static_cast<std::uint16_t>(count), static_cast<std::uint16_t>(value)};
}

std::string doubles(const std::vector<double>& values)
{
    std::string out(values.size() * sizeof(double), '\0');
    std::memcpy(out.data(), values.data(), out.size());
    return out;
}

} // namespace

// The outer system's own code (not one of its parts'), the vertical part's code, the name and
// the horizontal unit, over the spellings of WKT 1 and 2 that LAS files and .prj files carry.
TEST(LasCrsTest, WktGivesTheOuterCodeTheVerticalCodeAndTheUnit)
{
    const std::string compound = R"w(COMPD_CS["Amersfoort / RD New + NAP height",)w" + kRdNew +
                                 "," + kNapHeight + R"w(,AUTHORITY["EPSG","7415"]])w";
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
        EXPECT_TRUE(crsIsKnown(crs));
        EXPECT_FALSE(crs.wkt.empty());
    }
}

// The WKT record ends in a NUL; the text kept for the .prj ends with the WKT's last bracket.
TEST(LasCrsTest, WktIsKeptWithoutItsTrailingNulsAndBlanks)
{
    const CoordinateSystem crs = wktCoordinateSystem(kLambert93 + " \n" + std::string(3, '\0'));
    EXPECT_EQ(crs.wkt, kLambert93);
    EXPECT_EQ(wktCoordinateSystem("\xEF\xBB\xBF" + kRdNew + "\r\n").wkt, kRdNew);
}

// Text that is not a WKT coordinate system names none: no code, no name, no WKT to pass on.
TEST(LasCrsTest, TextThatIsNoSystemGivesAnUnknownOne)
{
    for (const std::string& text : std::vector<std::string>{
             std::string(), std::string("   "), std::string(4, '\0'), std::string("not a system"),
             R"(PROJCS["unclosed",UNIT["metre",1])", R"(UNIT["metre",1])",
             R"(PROJCS["a"] and more)", R"(PROJCS["a",UNIT["metre",1],AUTHORITY["EPSG","2154")",
             R"(PROJCS["a",UNIT["metre",1]))", R"w(PROJCS["unterminated text)w",
             kLambert93.substr(0, kLambert93.size() / 2),
             std::string(200, '[') + std::string(200, ']'), "PROJCS" + std::string(1000, '[')})
    {
        SCOPED_TRACE(text.substr(0, 60));
        const CoordinateSystem crs = wktCoordinateSystem(text);
        EXPECT_FALSE(crsIsKnown(crs));
        EXPECT_TRUE(crs.wkt.empty());
        EXPECT_EQ(crs.unit, LengthUnit::Unknown);
    }
    // very deep nesting is refused, not followed down the stack
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "PROJCS[";
    EXPECT_FALSE(crsIsKnown(wktCoordinateSystem(deep)));
}

// The GeoTIFF keys LAS 1.0 to 1.3 files carry: the projected code, else the geographic one,
// the vertical one, a citation as the name, and the linear unit (a user-defined one by its size).
TEST(LasCrsTest, GeoKeysGiveTheCodesAndTheUnit)
{
    const std::string citation = "RD New, Bessel|";
    struct KeyCase
    {
        const char* what;
        std::vector<std::array<std::uint16_t, 4>> keys;
        CrsCase expected;
    };
    const KeyCase cases[] = {
        {"projected in metres",
         {key(1024, 0, 1, 1), key(3072, 0, 1, 28992), key(3076, 0, 1, 9001)},
         {"", "", 28992, 0, "", LengthUnit::Metre, 1.0}},
        {"projected in feet",
         {key(1024, 0, 1, 1), key(3072, 0, 1, 2229), key(3076, 0, 1, 9002)},
         {"", "", 2229, 0, "", LengthUnit::Foot, 0.3048}},
        {"projected in US survey feet, with a vertical code",
         {key(1024, 0, 1, 1), key(3072, 0, 1, 2903), key(3076, 0, 1, 9003), key(4096, 0, 1, 5703)},
         {"", "", 2903, 5703, "", LengthUnit::UsSurveyFoot, kUsFoot}},
        {"projected, no unit key: unknown, not guessed",
         {key(1024, 0, 1, 1), key(3072, 0, 1, 2154)},
         {"", "", 2154, 0, "", LengthUnit::Unknown, 0.0}},
        {"geographic",
         {key(1024, 0, 1, 2), key(2048, 0, 1, 4326)},
         {"", "", 4326, 0, "", LengthUnit::Unknown, 0.0}},
        {"user-defined projection and unit, named by its citation",
         {key(1024, 0, 1, 1), key(2048, 0, 1, 4289), key(3072, 0, 1, 32767),
          key(3073, 34737, static_cast<int>(citation.size()), 0), key(3076, 0, 1, 32767),
          key(3077, 34736, 1, 1)},
         {"", "", 0, 0, "RD New, Bessel", LengthUnit::Other, 0.201168}},
        {"user-defined unit of a metre's size",
         {key(1024, 0, 1, 1), key(3072, 0, 1, 28992), key(3076, 0, 1, 32767),
          key(3077, 34736, 1, 0)},
         {"", "", 28992, 0, "", LengthUnit::Metre, 1.0}},
        {"keys pointing outside their records are left out",
         {key(1024, 0, 1, 1), key(3072, 0, 1, 28992), key(3073, 34737, 40, 3),
          key(3076, 0, 1, 32767), key(3077, 34736, 1, 9)},
         {"", "", 28992, 0, "", LengthUnit::Unknown, 0.0}},
        {"undefined codes",
         {key(1024, 0, 1, 1), key(3072, 0, 1, 0), key(4096, 0, 1, 32767)},
         {"", "", 0, 0, "", LengthUnit::Unknown, 0.0}},
    };
    const std::string parameters = doubles({1.0, 0.201168});
    for (const KeyCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        expectCrs(geoKeyCoordinateSystem(geoKeyDirectory(c.keys), parameters, citation),
                  c.expected);
    }
}

// Every key of the directory is listed in its order with what it points to: its own value, the
// double or the text of the other records (without the closing '|'), or nothing when that lies
// outside them.
TEST(LasCrsTest, GeoKeysAreListedWithWhatTheyPointTo)
{
    const std::string ascii = "Lambert-93|RGF93|";
    const std::string parameters = doubles({0.3048, 2.5});
    const std::vector<GeoKey> keys =
        geoKeys(geoKeyDirectory({key(1024, 0, 1, 1), key(3072, 0, 1, 2154), key(3073, 34737, 11, 0),
                                 key(2049, 34737, 6, 11), key(3077, 34736, 1, 1),
                                 key(3078, 34736, 1, 7), key(1026, 34737, 30, 4)}),
                parameters, ascii);
    ASSERT_EQ(keys.size(), 7u);
    const int ids[] = {1024, 3072, 3073, 2049, 3077, 3078, 1026};
    for (std::size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ(keys[i].id, ids[i]);
    EXPECT_EQ(keys[1].location, 0);
    EXPECT_EQ(keys[1].value, 2154);
    EXPECT_FALSE(keys[1].number || keys[1].text);
    EXPECT_EQ(keys[2].location, 34737);
    EXPECT_EQ(keys[2].count, 11);
    EXPECT_EQ(keys[2].text, "Lambert-93");
    EXPECT_EQ(keys[3].text, "RGF93");
    EXPECT_EQ(keys[4].number, 2.5);
    EXPECT_FALSE(keys[5].number); // index 7 of two doubles
    EXPECT_FALSE(keys[6].text);   // 30 characters from 4 of 17
    EXPECT_TRUE(geoKeys("", parameters, ascii).empty());
}

// A directory that claims more keys than it holds is read as far as it goes; one too short for
// its header, or none at all, names nothing.
TEST(LasCrsTest, ShortKeyDirectoriesAreReadAsFarAsTheyGo)
{
    std::string directory = geoKeyDirectory({key(1024, 0, 1, 1), key(3072, 0, 1, 28992)});
    directory[6] = 9; // the number of keys
    EXPECT_EQ(geoKeyCoordinateSystem(directory, "", "").epsg, 28992);
    EXPECT_EQ(geoKeyCoordinateSystem(directory.substr(0, 13), "", "").epsg, 0);
    EXPECT_FALSE(crsIsKnown(geoKeyCoordinateSystem(directory.substr(0, 5), "", "")));
    EXPECT_FALSE(crsIsKnown(geoKeyCoordinateSystem("", "", "")));
}

// The WKT counts when the header flags it or no keys are there; otherwise the keys, with what
// they leave open (the WKT for the .prj) taken from the WKT.
TEST(LasCrsTest, HeaderFlagChoosesBetweenWktAndKeys)
{
    LasProjectionRecords records;
    EXPECT_FALSE(crsIsKnown(lasCoordinateSystem(records)));

    records.wkt = kLambert93 + '\0';
    EXPECT_EQ(lasCoordinateSystem(records).epsg, 2154);

    records.geoKeyDirectory =
        geoKeyDirectory({key(1024, 0, 1, 1), key(3072, 0, 1, 28992), key(3076, 0, 1, 9002)});
    CoordinateSystem byKeys = lasCoordinateSystem(records);
    EXPECT_EQ(byKeys.epsg, 28992);
    EXPECT_EQ(byKeys.unit, LengthUnit::Foot);
    EXPECT_EQ(byKeys.name, "RGF93 v1 / Lambert-93");
    EXPECT_EQ(byKeys.wkt, kLambert93);

    records.wktFlagged = true;
    const CoordinateSystem byWkt = lasCoordinateSystem(records);
    EXPECT_EQ(byWkt.epsg, 2154);
    EXPECT_EQ(byWkt.unit, LengthUnit::Metre);

    records.wkt.clear();
    EXPECT_EQ(lasCoordinateSystem(records).epsg, 28992);
}

TEST(LasCrsTest, ProjectionRecordsAreKnownByUserIdAndRecordId)
{
    struct Case
    {
        std::string userId;
        int recordId;
        bool projection;
    };
    const std::string padded = std::string("LASF_Projection") + '\0';
    for (const Case& c :
         {Case{padded, 2112, true}, Case{padded, 34735, true}, Case{padded, 34736, true},
          Case{padded, 34737, true}, Case{padded, 2111, false}, Case{padded, 4, false},
          Case{std::string("liblas") + std::string(10, '\0'), 2112, false},
          Case{std::string("LASF_Projection") + "\0xyz", 2112, true},
          Case{"LASF_Projectio", 2112, false}, Case{"LASF_Spec", 34735, false}})
    {
        SCOPED_TRACE(c.userId + " " + std::to_string(c.recordId));
        EXPECT_EQ(isProjectionRecord(c.userId, c.recordId), c.projection);
    }
    LasProjectionRecords records;
    keepProjectionRecord(records, 2112, "first");
    keepProjectionRecord(records, 2112, "second");
    keepProjectionRecord(records, 34737, "text|");
    EXPECT_EQ(records.wkt, "first");
    EXPECT_EQ(records.geoAsciiParams, "text|");
}

TEST(LasCrsTest, EpsgTextIsAPrefixAndAWholeNumber)
{
    struct Case
    {
        const char* text;
        int code; // 0: refused
    };
    for (const Case c :
         {Case{"EPSG:28992", 28992}, Case{"epsg:4326", 4326}, Case{"Epsg:1", 1},
          Case{"EPSG:2147483647", 2147483647}, Case{"EPSG:2147483648", 0}, Case{"EPSG:0", 0},
          Case{"EPSG:", 0}, Case{"EPSG:12a", 0}, Case{"EPSG:-5", 0}, Case{"EPSG:+5", 0},
          Case{"EPSG: 28992", 0}, Case{"ESRI:102100", 0}, Case{"28992", 0}, Case{"EPSG28992", 0}})
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseEpsgText(c.text).value_or(0), c.code);
    }
}

TEST(LasCrsTest, UnitNamesForMessages)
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
