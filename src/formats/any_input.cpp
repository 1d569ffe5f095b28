/*
 * Fills a PointCloud from an input of any format by one of two routes. An xyzn file goes straight
 * into the cloud through readPointCloud and returns early, leaving prepared false. The other
 * formats are read into RawPoints first; their counts go into the report and preparePoints then
 * builds the cloud from them.
 */
#include "formats/any_input.hpp"

#include "formats/las_reader.hpp"
#include "formats/laz/laz_reader.hpp"
#include "formats/ply_reader.hpp"
#include "formats/xyz_reader.hpp"
#include "formats/xyzn_reader.hpp"
#include "io/errors.hpp"

InputReadReport readAnyInput(PointCloud& cloud, const std::filesystem::path& path,
                             const PreparationOptions& options, const Progress& progress)
{
    InputReadReport report;
    report.format = inputFormatOf(path);
    const std::string file = path.string();
    RawPoints points;
    switch (report.format)
    {
    case InputFormat::Unknown:
        // A file named on the command line is meshed whatever its name: as the tool's own
        // format. The directory and prefix searches only find known extensions.
        report.format = InputFormat::Xyzn;
        [[fallthrough]];
    case InputFormat::Xyzn:
        report.read = readPointCloud(cloud, path, progress);
        return report;
    case InputFormat::Laz:
        readLaz(points, path);
        break;
    case InputFormat::Las:
        readLas(points, path);
        break;
    case InputFormat::Ply:
        readPly(points, path);
        break;
    case InputFormat::Xyz:
        readXyz(points, path);
        break;
    }
    report.withheldDropped = points.withheldDropped;
    report.read.skippedLines = points.skippedPoints;
    report.read.firstSkippedLine = points.firstSkippedLine;
    try
    {
        report.preparation = preparePoints(points, options, cloud);
    }
    catch (InputError& error)
    {
        // preparePoints is not given the path, so the file name is filled in here. Catching by
        // reference and rethrowing with a bare throw passes on the same, changed object.
        error.file = file;
        throw;
    }
    report.prepared = true;
    report.read.hasGround = !cloud.points.empty();
    return report;
}
