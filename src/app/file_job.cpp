#include "app/file_job.hpp"

#include "app/city_output.hpp"
#include "app/file_failure.hpp"
#include "app/memory_room.hpp"
#include "app/pipeline.hpp"
#include "app/platform.hpp"
#include "app/stage_recorder.hpp"
#include "app/suited_grid_length.hpp"
#include "city/building_solids.hpp"
#include "formats/any_input.hpp"
#include "formats/length_unit.hpp"
#include "formats/write_mesh.hpp"
#include "formats/xyzn_reader.hpp"
#include "formats/xyzn_writer.hpp"
#include "io/errors.hpp"
#include "mesh/mesh_checks.hpp"
#include "preview/preview.hpp"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

std::string outputPathFor(const std::string& inputPath, OutputFormat format)
{
    if (format == OutputFormat::Ply)
        return std::filesystem::path(inputPath).replace_extension(".ply").string();
    if (format == OutputFormat::Glb)
        return std::filesystem::path(inputPath).replace_extension(".glb").string();
    if (format == OutputFormat::CityJson)
        return std::filesystem::path(inputPath).replace_extension(".city.json").string();
    if (format == OutputFormat::CityJsonSeq)
        return std::filesystem::path(inputPath).replace_extension(".city.jsonl").string();
    if (hasExtensionIgnoringCase(inputPath, ".xyzn"))
        return inputPath.substr(0, inputPath.size() - 4) + "obj";
    return std::filesystem::path(inputPath).replace_extension(".obj").string();
}

namespace
{

// "skipped N lines that are not six finite numbers (the first at line L)", in the words of the
// input's format.
std::string skippedLinesText(InputFormat format, const ReadReport& report)
{
    const bool one = report.skippedLines == 1;
    std::string text = "skipped " + std::to_string(report.skippedLines);
    switch (format)
    {
    case InputFormat::Xyzn:
        text += one ? " line that is" : " lines that are";
        text += " not six finite numbers";
        break;
    case InputFormat::Xyz:
        text += one ? " line that is" : " lines that are";
        text += " not three finite numbers";
        break;
    default:
        text += one ? " point that is" : " points that are";
        text += " not finite";
        break;
    }
    if (report.firstSkippedLine > 0)
        text += " (the first at line " + std::to_string(report.firstSkippedLine) + ")";
    return text;
}

// The points the reader of a prepared input read: the selection sorts each into ground, raised
// (too low or not) or other classes; the withheld LAS points were left out before.
std::size_t pointsInFile(const InputReadReport& input)
{
    const PreparationReport& prepared = input.preparation;
    return prepared.groundPoints + prepared.raisedPoints + prepared.belowMinHeight +
           prepared.otherClasses + input.withheldDropped;
}

// A number for a message: `digits` significant digits, no exponent for the sizes that occur.
std::string shortNumber(double value, int digits = 3)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    return text;
}

// The warning of a grid too fine for the raised points: most grid points under them found no
// cluster of AcceptNumber points, so most roofs are missing; names the density and the grid
// length that suits it. Leads with the output, as the empty-mesh warning it stands for then.
std::string sparseGridText(const FileJob& job, const MeshingSummary& summary,
                           const RunOptions& runOptions, bool emptyMesh)
{
    const SurfaceCensus& census = summary.census;
    // Whole percents, rounded down: 100 only when every one of them did.
    const std::string share =
        std::to_string(100 * census.unclusteredGridPoints / census.raisedGridPoints);
    const double perCell = summary.density.perSquareUnit * summary.gridLength * summary.gridLength;
    std::string text = emptyMesh ? job.outputPath + ": the mesh is empty: "
                                 : job.inputPath + ": most roofs are missing: ";
    text += "the raised points are too sparse for GridLength " +
            shortNumber(summary.gridLength, 6) + " (" + shortNumber(perCell) + " per cell, " +
            shortNumber(summary.density.perSquareUnit) + " per square unit): " + share +
            " % of the grid points under them found no cluster of AcceptNumber (" +
            std::to_string(runOptions.AcceptNumber) + ") points";
    text += summary.gridLengthAuto
                ? "; GridLength=auto chose the grid from their density, but they lie too unevenly "
                  "for it: a coarser GridLength may do"
                : "; GridLength " +
                      shortNumber(suitedGridLength(summary.density, runOptions.metresPerUnit), 6) +
                      " or more suits them (GridLength=auto chooses it)";
    if (emptyMesh)
        text += "; the file is written, but many viewers refuse such a file";
    return text;
}

// "area.las: its coordinates are in US survey foot (EPSG:2903); the length settings left at
// their defaults, in metres, are taken in that unit: GridLength 3.28083, ..." for an input whose
// unit is not the metre, with its converted options.
std::string unitWarning(const std::string& input, const CoordinateSystem& crs,
                        const RunOptions& converted)
{
    const std::string label = crsLabel(crs);
    std::string text = input + ": its coordinates are in " + lengthUnitName(crs) +
                       (label.empty() ? "" : " (" + label + ")");
    const std::string lengths = convertedLengthsText(converted);
    if (lengths.empty())
        return text + "; the length settings, all given, are taken in that unit as they stand";
    return text + "; the length settings left at their defaults, in metres, are taken in that " +
           "unit: " + lengths;
}

} // namespace

void processFile(const RunOptions& runOptions, const FileJob& job, InputReport& report,
                 std::vector<std::string>& warnings, bool& outOfMemory, TerminalProgress* live,
                 MemoryClaim* memory)
{
    report.input = job.inputPath;
    // GridLength=auto chooses the length once the points are known.
    report.gridLength = runOptions.gridLengthAuto ? 0.0 : runOptions.GridLength;
    StageRecorder recorder{&report.stageTimes, live, &report};
    recorder.memory = memory;
    // Declared before the work, so that what it hands off ends before the peak is read.
    BackgroundWork background;
    recorder.background = &background;
    guardFile(
        report, outOfMemory,
        [&]
        {
            if (std::filesystem::path(job.outputPath) == std::filesystem::path(job.inputPath))
                throw InputError{job.inputPath, 0,
                                 "the output would overwrite the input; the file is refused"};
            PointCloud cloud;
            beginStage(recorder, "read");
            // The system: --crs over the file's. An input prepared here (not xyzn) whose unit is
            // not the metre takes the length settings left at their metric defaults in its unit,
            // for its preparation and its grid: a copy of the run's options for it alone.
            CoordinateSystem crs = job.crs.value_or(CoordinateSystem{});
            RunOptions inputOptions = runOptions;
            auto preparationFor = [&](const CoordinateSystem& fileCrs)
            {
                if (!job.crs)
                    crs = fileCrs;
                if (unitIsNotMetre(crs))
                {
                    inputOptions = optionsInUnit(runOptions, crs.metresPerUnit);
                    warnings.push_back(unitWarning(job.inputPath, crs, inputOptions));
                }
                return inputOptions.preparation;
            };
            const InputReadReport input =
                readAnyInputWith(cloud, job.inputPath, preparationFor, stageProgress(recorder));
            report.crs = crsLabel(crs);
            report.gridLength = inputOptions.GridLength;
            const ReadReport& read = input.read;
            endStage(recorder);
            if (!input.prepared && inputOptions.preparation.Ground == GroundMode::Terrain)
                throw InputError{job.inputPath, 0,
                                 "an xyzn file holds a flattened ground, so Ground=terrain "
                                 "(--terrain) cannot mesh it; give the LAS, LAZ, PLY or xyz it "
                                 "was made from, or mesh it on a flat ground"};
            if (input.prepared)
            {
                report.preparation = describePreparation(input.preparation);
                const std::string flat = flatGroundWarning(input.preparation);
                if (!flat.empty())
                    warnings.push_back(job.inputPath + ": " + flat);
                const std::string selection =
                    selectionWarning(input.preparation, runOptions.preparation);
                if (!selection.empty())
                    warnings.push_back(job.inputPath + ": " + selection);
            }
            if (!job.savePointsPath.empty())
            {
                beginStage(recorder, "save points");
                writeXyzn(job.savePointsPath, cloud);
                endStage(recorder);
            }
            report.pointsInFile = input.prepared ? pointsInFile(input) : cloud.points.size();
            report.pointsSelected = cloud.points.size();
            report.skippedLines = read.skippedLines;
            report.firstSkippedLine = read.firstSkippedLine;
            report.hasGround = read.hasGround;
            report.groundHeight = cloud.groundHeight;
            report.hasBounds = !cloud.points.empty();
            if (report.hasBounds)
            {
                report.boundsMin = cloud.boundsMin;
                report.boundsMax = cloud.boundsMax;
            }
            // Every data line skipped: the file is not what it should be (another format,
            // or another separator), which an empty mesh would hide.
            if (cloud.points.empty() && read.skippedLines > 0)
                throw InputError{job.inputPath, 0,
                                 "holds no point: " + skippedLinesText(input.format, read) +
                                     "; the file is refused"};
            if (!cloud.points.empty() && !read.hasGround)
                throw missingGroundLine(job.inputPath);
            Mesh mesh;
            MeshingSummary summary;
            const bool hasPoints = !cloud.points.empty();
            // A city model counts the raised points over each footprint, after meshing has
            // freed the cloud; it is made from the repaired mesh.
            const bool cityModel =
                job.format == OutputFormat::CityJson || job.format == OutputFormat::CityJsonSeq;
            std::vector<Vector3> raisedPoints;
            if (cityModel)
            {
                inputOptions.Repair = true;
                for (const Vector3& p : cloud.points)
                    if (p.z > cloud.groundHeight)
                        raisedPoints.push_back(p);
            }
            try
            {
                // The points are not read after meshing: the stages free them as they go.
                summary = meshPointCloud(std::move(cloud), inputOptions, mesh, recorder);
            }
            catch (InputError& error)
            {
                error.file = job.inputPath;
                throw;
            }
            if (summary.gridLength > 0.0)
                report.gridLength = summary.gridLength;
            if (summary.gridLengthAuto)
                report.autoDensity = summary.density.perSquareUnit;
            report.vertexCount = mesh.vertexList.size();
            report.triangleCount = mesh.triangleList.size() + 2 * mesh.quadList.size();
            beginStage(recorder, "write");
            const Vector3 offset = resolveOffset(job.offset, cloud.boundsMin, cloud.boundsMax);
            if (job.offset.mode != OffsetMode::None)
                report.offset = formatOffset(offset);
            if (cityModel)
            {
                const CityOutputReport city = writeCityOutput(
                    job.outputPath, mesh,
                    {cloud.groundHeight, &raisedPoints, crs, citySettings(inputOptions),
                     fileNameOf(job.inputPath), job.format == OutputFormat::CityJsonSeq});
                if (std::string warning = cityOutputWarning(job.outputPath, city); !warning.empty())
                    warnings.push_back(std::move(warning));
            }
            else if (job.nameBuildings)
            {
                std::vector<std::size_t> buildingStarts;
                const bool terrain = !mesh.triangleList.empty() &&
                                     mesh.faceLabelList.size() == mesh.triangleList.size();
                const Mesh grouped = groupedByBuilding(
                    mesh, terrain ? mesh.faceLabelList : flatGroundLabels(mesh), buildingStarts);
                writeMesh(job.outputPath, job.format, grouped,
                          job.offset.mode == OffsetMode::None ? std::nullopt
                                                              : std::optional<Vector3>(offset),
                          {crs, job.glbTranslation}, buildingStarts);
            }
            else
                writeMesh(job.outputPath, job.format, mesh,
                          job.offset.mode == OffsetMode::None ? std::nullopt
                                                              : std::optional<Vector3>(offset),
                          {crs, job.glbTranslation});
            report.output = job.outputPath;
            // A GLB names its system inside; OBJ and PLY get the WKT in a .prj beside them.
            if (job.format != OutputFormat::Glb && !cityModel)
                writePrj(job.outputPath, crs);
            endStage(recorder);
            report.emptyMesh = hasNoFaces(mesh);
            if (tooSparse(summary.census))
                warnings.push_back(sparseGridText(job, summary, inputOptions, report.emptyMesh));
            else if (report.emptyMesh && hasPoints)
                warnings.push_back(job.outputPath +
                                   ": the mesh is empty (nothing stands above the ground); it is "
                                   "written, but many viewers refuse such a file");
            if (!job.previewPath.empty())
            {
                beginStage(recorder, "preview");
                writePreview(job.previewPath, mesh,
                             std::filesystem::path(job.inputPath).filename().string());
                endStage(recorder);
            }
            if (read.skippedLines > 0)
                warnings.push_back(job.inputPath + ": " + skippedLinesText(input.format, read));
        });
    endStage(recorder);
    background.group.wait();
    report.peakMemoryBytes = peakResidentBytes();
}
