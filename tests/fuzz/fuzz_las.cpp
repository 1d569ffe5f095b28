// Feeds arbitrary bytes to the LAS reader: it refuses them with InputError or returns one
// class per position and no normals, and a coordinate system whose unit has a length exactly
// when it is known. The same bytes go to the WKT and GeoTIFF parsers as they stand.
#include "cloud/point_cloud.hpp"
#include "formats/geotiff_keys.hpp"
#include "formats/las_reader.hpp"
#include "formats/wkt_crs.hpp"
#include "io/errors.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace
{

void checkUnit(const CoordinateSystem& crs)
{
    if ((crs.unit == LengthUnit::Unknown) != (crs.metresPerUnit == 0.0) ||
        !(crs.metresPerUnit >= 0.0))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    checkUnit(wktCoordinateSystem(bytes));
    checkUnit(geoKeyCoordinateSystem(bytes, bytes.substr(size / 2), bytes.substr(size / 3)));
    RawPoints points;
    try
    {
        readLasBytes(points, bytes, "<fuzz>");
    }
    catch (const InputError&)
    {
        return 0;
    }
    if (points.classes.size() != points.positions.size() || !points.normals.empty())
        std::abort();
    checkUnit(points.crs);
    return 0;
}
