#include "formats/geotiff_keys.hpp"

#include "formats/crs_test_texts.hpp"
#include "formats/las_test_file.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{

std::string doubles(const std::vector<double>& values)
{
    std::string out(values.size() * sizeof(double), '\0');
    std::memcpy(out.data(), values.data(), out.size());
    return out;
}

} // namespace

// The GeoTIFF keys LAS 1.0 to 1.3 files carry: the projected code, else the geographic one,
// the vertical one, a citation as the name, and the linear unit (a user-defined one by its size).
TEST(GeoTiffKeysTest, GeoKeysGiveTheCodesAndTheUnit)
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
TEST(GeoTiffKeysTest, GeoKeysAreListedWithWhatTheyPointTo)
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
TEST(GeoTiffKeysTest, ShortKeyDirectoriesAreReadAsFarAsTheyGo)
{
    std::string directory = geoKeyDirectory({key(1024, 0, 1, 1), key(3072, 0, 1, 28992)});
    directory[6] = 9; // the number of keys
    EXPECT_EQ(geoKeyCoordinateSystem(directory, "", "").epsg, 28992);
    EXPECT_EQ(geoKeyCoordinateSystem(directory.substr(0, 13), "", "").epsg, 0);
    EXPECT_FALSE(crsIsKnown(geoKeyCoordinateSystem(directory.substr(0, 5), "", "")));
    EXPECT_FALSE(crsIsKnown(geoKeyCoordinateSystem("", "", "")));
}
