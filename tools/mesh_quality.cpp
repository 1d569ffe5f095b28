// Prints what is wrong with a mesh of a 2.5D scene: folded (but for a terrain solid's base),
// zero-area and below-ground faces and vertices, open and non-manifold edges (by vertex index,
// and with the vertices merged by position as clients merge them: also duplicate and crossing
// faces), how far the input's raised points lie from it and how many of them have no roof.
// Optionally draws a crop of the mesh with its defects marked (SVG, view from above) and the
// preview picture of that crop (PNG).
//
//   halvane_mesh_quality MESH.obj INPUT [--crop X0,Y0,X1,Y1] [--svg FILE] [--png FILE]
//                        [--row NAME] [--merged-row NAME]

#include "repair/mesh_quality.hpp"
#include "formats/any_input.hpp"
#include "formats/obj_reader.hpp"
#include "io/errors.hpp"
#include "mesh/triangle_kinds.hpp"
#include "preview/preview.hpp"
#include "tiles/mesh_merge.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// Listing with --sites indexes this table by the integer value of a site's DefectKind, so the
// names must stay in the order of that enum with one name per kind. A kind added there without a
// name here would read past the end, and a swapped pair would mislabel defects without any error.
const char* const kDefectNames[] = {"folded",
                                    "zero-area",
                                    "below-ground",
                                    "open-edge",
                                    "non-manifold",
                                    "misoriented",
                                    "merged-non-manifold",
                                    "non-manifold-vertex",
                                    "merged-misoriented",
                                    "duplicate-face",
                                    "crossing",
                                    "touching"};

// A rectangle in the x and y of the input; height plays no part. main fills it by position, so the
// field order x0, y0, x1, y1 must match the order of the --crop values. With x0 above x1, or y0
// above y1, no point lies inside.
struct Crop
{
    double x0 = 0.0;
    double y0 = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;
};

// The mesh of an OBJ file of this tool with its quads split into triangles, as the measures
// read only triangles.
Mesh readTriangleMesh(const std::string& path)
{
    Mesh mesh = readObjMesh(path);
    for (const Quad& q : mesh.quadList)
    {
        // The cut runs along the diagonal from corner 0 to corner 2, and both halves keep the
        // quad's turning direction: 5, 6, 7, 8 becomes 5, 6, 7 and 5, 7, 8. A reversed half would
        // face the other way and count as a defect the file does not have.
        mesh.triangleList.push_back(Triangle{{q.v[0], q.v[1], q.v[2]}});
        mesh.triangleList.push_back(Triangle{{q.v[0], q.v[2], q.v[3]}});
    }
    // The quads now exist as triangles; left in their list as well, they would be there twice for
    // code that reads both lists.
    mesh.quadList.clear();
    return mesh;
}

// Puts a comma before each group of three digits, working from the right so that an insertion does
// not move the places still to come. For 1234567 the index starts at 4, giving 1234,567, then 1,
// giving 1,234,567. The index is signed because a number of one or two digits starts it below
// zero, which ends the loop at once.
std::string grouped(std::size_t value)
{
    std::string digits = std::to_string(value);
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3)
        digits.insert(static_cast<std::size_t>(i), ",");
    return digits;
}

// Rounds to the given number of decimals, for the report as well as for the SVG coordinates.
// snprintf cuts the text at 63 characters instead of writing past the buffer.
std::string fixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// An empty whole gives 0 instead of the NaN of 0 / 0, so an input without raised points still
// prints a number. 1 of 8 gives 12.5.
double percent(std::size_t part, std::size_t whole)
{
    return whole > 0 ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0;
}

// Prints one block of defects found after merging vertices. printReport calls it for both merge
// distances, so the two blocks have the same lines and can be compared one by one.
void printMerged(const char* title, const MergedDefects& m)
{
    std::cout << title << ": " << grouped(m.vertexCount) << " places (" << grouped(m.mergedVertices)
              << " vertices merged, " << grouped(m.collapsedFaces) << " faces collapsed)\n"
              << "  non-manifold edges       " << grouped(m.nonManifoldEdges) << "\n"
              << "  non-manifold vertices    " << grouped(m.nonManifoldVertices) << "\n"
              << "  misoriented edges        " << grouped(m.misorientedEdges) << " ("
              << grouped(m.repeatedHalfEdges) << " half-edges repeated)\n"
              << "  open edges above ground  " << grouped(m.openEdges) << " ("
              << fixed(m.openEdgeLength, 1) << " m)\n"
              << "  duplicate faces          " << grouped(m.duplicateFaces) << "\n"
              << "  crossing face pairs      " << grouped(m.crossingPairs) << " ("
              << fixed(m.crossingLength, 2) << " m)\n"
              << "  touching, no common place " << grouped(m.touchingPairs) << " (and "
              << grouped(m.nearPairs) << " closer than 0.1 mm)\n";
}

// The counts before the merged blocks go by vertex index; the lines after them rest on the raised
// points, so those fields must have been filled by measureRaisedDistance before this runs.
void printReport(const MeshQuality& q)
{
    std::cout << "vertices / triangles       " << grouped(q.vertexCount) << " / "
              << grouped(q.triangleCount) << " (" << grouped(q.surfaceCount) << " surface, "
              << grouped(q.wallCount) << " wall)\n"
              << "folded faces               " << grouped(q.foldedFaces) << " ("
              << fixed(q.foldedArea, 2) << " m2, the largest " << fixed(q.largestFoldedArea, 2)
              << " m2)\n"
              << "zero-area faces            " << grouped(q.zeroAreaFaces) << "\n"
              << "vertices below the ground  " << grouped(q.verticesBelowGround) << " (the deepest "
              << fixed(q.deepestBelowGround, 3) << " below, at (" << fixed(q.deepestVertex.x, 2)
              << ", " << fixed(q.deepestVertex.y, 2) << "))\n"
              << "open edges above ground    " << grouped(q.openEdges) << " ("
              << fixed(q.openEdgeLength, 1) << " m, up to " << fixed(q.highestOpenEdge, 2)
              << " above the ground)\n"
              << "non-manifold edges         " << grouped(q.nonManifoldEdges) << "\n"
              << "misoriented edges          " << grouped(q.misorientedEdges) << "\n";
    printMerged("merged by position", q.merged);
    printMerged("merged within 1 mm", q.nearby);
    std::cout << "raised points' distance    " << grouped(q.raisedPoints) << " points, RMS "
              << fixed(q.raisedRms, 4) << ", max " << fixed(q.raisedMax, 3) << "\n"
              << "raised points without roof " << grouped(q.rooflessPoints) << " ("
              << fixed(percent(q.rooflessPoints, q.raisedPoints), 1) << " %), under a roof more "
              << "than 0.5 m below " << grouped(q.lowRoofPoints) << " ("
              << fixed(percent(q.lowRoofPoints, q.raisedPoints), 1) << " %)\n";
}

// One Markdown table row in the column order of the merged table of docs/quality.md: what a
// client that merges vertices by exact position finds (within 1 mm in brackets where it differs).
void printMergedRow(const std::string& name, const MeshQuality& q)
{
    const MergedDefects& m = q.merged;
    const MergedDefects& n = q.nearby;
    // Shows the second number only where it differs: 3 and 3 print as "3", 3 and 5 as "3 [5]".
    auto both = [](std::size_t exact, std::size_t near)
    { return grouped(exact) + (near != exact ? " [" + grouped(near) + "]" : ""); };
    // Not every cell has a bracketed value: merged vertices, crossing length and near pairs come
    // from the exact merge alone, while the folded faces and the share of roofless points do not
    // come from a merge at all. The order of the cells must follow the table's header, as nothing
    // in the row names them.
    std::cout << "| " << name << " | " << both(m.nonManifoldEdges, n.nonManifoldEdges) << " ("
              << grouped(m.mergedVertices) << ") | "
              << both(m.nonManifoldVertices, n.nonManifoldVertices) << " | "
              << both(m.misorientedEdges, n.misorientedEdges) << " ("
              << both(m.repeatedHalfEdges, n.repeatedHalfEdges) << ") | "
              << both(m.duplicateFaces, n.duplicateFaces) << " | "
              << both(m.crossingPairs, n.crossingPairs) << " (" << fixed(m.crossingLength, 1)
              << " m) | " << both(m.touchingPairs, n.touchingPairs) << " (" << grouped(m.nearPairs)
              << ") | " << grouped(q.foldedFaces) << " (" << fixed(q.foldedArea, 1) << " m²) | "
              << both(m.openEdges, n.openEdges) << " | "
              << fixed(percent(q.rooflessPoints, q.raisedPoints), 1) << " % |\n";
}

// One Markdown table row in the column order of docs/quality.md.
void printRow(const std::string& name, const MeshQuality& q)
{
    // Takes its counts by vertex index and nothing from the merged measures, which have their own
    // row in printMergedRow. A cell added or moved here needs the same change in the table's
    // header.
    std::cout << "| " << name << " | " << grouped(q.vertexCount) << " / "
              << grouped(q.triangleCount) << " | " << grouped(q.foldedFaces) << " ("
              << fixed(q.foldedArea, 1) << " m²) | " << grouped(q.zeroAreaFaces) << " | "
              << grouped(q.verticesBelowGround) << " | " << grouped(q.openEdges) << " ("
              << fixed(q.openEdgeLength, 1) << " m) | " << grouped(q.nonManifoldEdges) << " | "
              << grouped(q.misorientedEdges) << " | " << fixed(q.raisedRms, 4) << " |\n";
}

// The borders count as inside. This matters for the default crop, which is the bounds of the
// input: its outermost points lie exactly on them.
bool inCrop(const Crop& crop, const Vector3& p)
{
    return p.x >= crop.x0 && p.x <= crop.x1 && p.y >= crop.y0 && p.y <= crop.y1;
}

// One corner inside is enough, and the triangle is then taken whole, so what is drawn can reach
// beyond the crop. The indices in t must be valid for the vertex list of mesh.
bool triangleInCrop(const Crop& crop, const Mesh& mesh, const Triangle& t)
{
    for (const std::int32_t v : t.v)
        if (inCrop(crop, mesh.vertexList[static_cast<std::size_t>(v)]))
            return true;
    return false;
}

// The faces of `mesh` with a corner inside the crop, with their own copy of the vertices.
Mesh croppedMesh(const Mesh& mesh, const Crop& crop)
{
    Mesh out;
    // Maps an old vertex index to its new one, with -1 for a vertex not copied yet. If the first
    // kept triangle is 7, 3, 9 it becomes 0, 1, 2, and a later 9, 3, 4 becomes 2, 1, 3: shared
    // corners stay shared and vertices without a kept triangle are left out.
    std::vector<std::int32_t> remap(mesh.vertexList.size(), -1);
    // The kinds are worked out on the whole mesh and follow its triangle indices, so they have to
    // be looked up with i, not with the position in the cropped list.
    const std::vector<TriangleKind> kinds = triangleKinds(mesh);
    for (std::size_t i = 0; i < mesh.triangleList.size(); ++i)
    {
        const Triangle& t = mesh.triangleList[i];
        if (!triangleInCrop(crop, mesh, t))
            continue;
        Triangle copy;
        for (int c = 0; c < 3; ++c)
        {
            // A reference, so that the assignment below is stored in the map and the next triangle
            // with this corner finds it.
            std::int32_t& to = remap[static_cast<std::size_t>(t.v[c])];
            if (to < 0)
            {
                to = static_cast<std::int32_t>(out.vertexList.size());
                out.vertexList.push_back(mesh.vertexList[static_cast<std::size_t>(t.v[c])]);
            }
            copy.v[c] = to;
        }
        out.triangleList.push_back(copy);
        // Pushed together with the triangle, skipped triangles adding to neither list, so entry k
        // of both lists describes the same face.
        out.triangleKindList.push_back(kinds[i]);
    }
    return out;
}

// A view from above of the crop: surfaces shaded by height, walls as dark lines, defects marked
// (folded faces red, zero-area faces black crosses, vertices below the ground orange dots, open
// edges blue, non-manifold edges magenta, misoriented edges green).
void writeSvg(const std::string& path, const Mesh& mesh, double groundHeight, const Crop& crop,
              const std::vector<DefectSite>& sites)
{
    const double size = 800.0;
    // The longer side of the crop fills the 800 pixels and both axes share the scale, which keeps
    // shapes true. A crop of 40 by 20 m gets 20 pixels a metre and a picture of 800 by 400.
    const double scale = size / std::max(crop.x1 - crop.x0, crop.y1 - crop.y0);
    auto px = [&](double x) { return fixed((x - crop.x0) * scale, 1); };
    // SVG counts y downwards, so y is measured from the crop's upper border: y1 lands on 0 and
    // north stays at the top.
    auto py = [&](double y) { return fixed((crop.y1 - y) * scale, 1); };
    // Starting one unit above the ground keeps the divisor of the shading at 1 or more, even when
    // the crop is flat. Just the vertices inside the crop raise it, so a tall building elsewhere
    // does not use up the range of shades.
    double top = groundHeight + 1.0;
    for (const Vector3& v : mesh.vertexList)
        if (inCrop(crop, v))
            top = std::max(top, v.z);

    std::ofstream out(path);
    out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\""
        << fixed((crop.x1 - crop.x0) * scale, 0) << "\" height=\""
        << fixed((crop.y1 - crop.y0) * scale, 0) << "\">\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"#f6f6f4\"/>\n";
    const std::vector<TriangleKind> kinds = triangleKinds(mesh);
    // A folded site names its face by index into the triangle list, so the sites must have been
    // measured on this same mesh. The flags let the loop over the faces colour them without
    // searching the sites.
    std::vector<bool> folded(mesh.triangleList.size(), false);
    for (const DefectSite& site : sites)
        if (site.kind == DefectKind::Folded)
            folded[site.triangle] = true;
    // Surfaces from low to high, so that the higher ones cover what lies below them.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < mesh.triangleList.size(); ++i)
        if (triangleInCrop(crop, mesh, mesh.triangleList[i]))
            order.push_back(i);
    auto centreZ = [&](std::size_t i)
    {
        // The sum of the three heights, not their mean: it sorts the same way, and the shading
        // divides it by 3.
        double z = 0.0;
        for (const std::int32_t v : mesh.triangleList[i].v)
            z += mesh.vertexList[static_cast<std::size_t>(v)].z;
        return z;
    };
    // Faces of equal height keep their order in the mesh, so the same input gives the same
    // picture.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return centreZ(a) < centreZ(b); });
    for (const std::size_t i : order)
    {
        const Triangle& t = mesh.triangleList[i];
        const Vector3& a = mesh.vertexList[static_cast<std::size_t>(t.v[0])];
        const Vector3& b = mesh.vertexList[static_cast<std::size_t>(t.v[1])];
        const Vector3& c = mesh.vertexList[static_cast<std::size_t>(t.v[2])];
        // An upright face has next to no area from above, so a fill would hardly show; its outline
        // draws it as a line.
        if (kinds[i] == TriangleKind::Wall)
        {
            out << "<polygon points=\"" << px(a.x) << "," << py(a.y) << " " << px(b.x) << ","
                << py(b.y) << " " << px(c.x) << "," << py(c.y)
                << "\" fill=\"none\" stroke=\"#555\" stroke-width=\"1\"/>\n";
            continue;
        }
        // Height as a share from the ground (0) to top (1). With the ground at 0, top at 10 and
        // corner heights adding up to 15, the level is 0.5, the shade 175 and the fill #afafff.
        // The clamp is needed because faces can lie below the ground, and a corner outside the
        // crop can be higher than top.
        const double level =
            std::clamp((centreZ(i) / 3.0 - groundHeight) / (top - groundHeight), 0.0, 1.0);
        const int shade = static_cast<int>(235 - 120 * level);
        char fill[16];
        // The shade stays between 115 and 235, so each channel takes two hex digits and the text
        // fits the buffer. Blue is held at 255, which makes higher surfaces a deeper blue.
        std::snprintf(fill, sizeof fill, "#%02x%02x%02x", shade, shade, 255);
        out << "<polygon points=\"" << px(a.x) << "," << py(a.y) << " " << px(b.x) << "," << py(b.y)
            << " " << px(c.x) << "," << py(c.y) << "\" fill=\"" << (folded[i] ? "#e02020" : fill)
            << "\" stroke=\"#9aa\" stroke-width=\"0.3\"/>\n";
    }
    // The marks come after the faces because SVG paints in document order; drawn earlier, they
    // would be covered.
    for (const DefectSite& site : sites)
    {
        // A site is left out only when both of its ends lie outside, so an edge that crosses the
        // crop's border is still drawn.
        if (!inCrop(crop, site.from) && !inCrop(crop, site.to))
            continue;
        switch (site.kind)
        {
        // Already shown by the red fill of the face itself.
        case DefectKind::Folded:
            break;
        case DefectKind::ZeroArea:
            // The strokes after the first point are relative and in pixels, so the cross measures
            // 10 by 10 at any scale. A face without area would otherwise leave little or nothing
            // to see.
            out << "<path d=\"M" << px(site.from.x) << "," << py(site.from.y)
                << " m-5,-5 l10,10 m0,-10 l-10,10\" stroke=\"black\" stroke-width=\"2\"/>\n";
            break;
        case DefectKind::BelowGround:
            out << "<circle cx=\"" << px(site.from.x) << "\" cy=\"" << py(site.from.y)
                << "\" r=\"5\" fill=\"#ff8c00\"/>\n";
            break;
        case DefectKind::NonManifoldVertex:
        case DefectKind::DuplicateFace:
            // An open ring, so that the faces under it and a smaller dot at the same place stay
            // visible.
            out << "<circle cx=\"" << px(site.from.x) << "\" cy=\"" << py(site.from.y)
                << "\" r=\"6\" fill=\"none\" stroke=\""
                << (site.kind == DefectKind::DuplicateFace ? "#000" : "#d000d0")
                << "\" stroke-width=\"2\"/>\n";
            break;
        case DefectKind::Crossing:
        case DefectKind::Touching:
            // Dashed and thinner than the edge marks below, to tell where two faces meet from a
            // defect of an edge.
            out << "<line x1=\"" << px(site.from.x) << "\" y1=\"" << py(site.from.y) << "\" x2=\""
                << px(site.to.x) << "\" y2=\"" << py(site.to.y)
                << "\" stroke=\"#ff0000\" stroke-width=\"2\" stroke-dasharray=\"4,2\"/>\n";
            break;
        case DefectKind::OpenEdge:
        case DefectKind::NonManifold:
        case DefectKind::Misoriented:
        case DefectKind::MergedNonManifold:
        case DefectKind::MergedMisoriented:
        {
            const bool nonManifold =
                site.kind == DefectKind::NonManifold || site.kind == DefectKind::MergedNonManifold;
            // Blue for open edges and magenta for both non-manifold kinds; what remains in this
            // group of cases is the two misoriented kinds, in green. A new kind added to the group
            // would turn green as well unless it gets its own colour here.
            const char* colour = site.kind == DefectKind::OpenEdge ? "#1060ff"
                                 : nonManifold                     ? "#d000d0"
                                                                   : "#00a040";
            out << "<line x1=\"" << px(site.from.x) << "\" y1=\"" << py(site.from.y) << "\" x2=\""
                << px(site.to.x) << "\" y2=\"" << py(site.to.y) << "\" stroke=\"" << colour
                << "\" stroke-width=\"4\" stroke-linecap=\"round\"/>\n";
            // A vertical edge shows as a point from above.
            if (std::abs(site.from.x - site.to.x) + std::abs(site.from.y - site.to.y) < 1e-9)
                out << "<circle cx=\"" << px(site.from.x) << "\" cy=\"" << py(site.from.y)
                    << "\" r=\"4\" fill=\"none\" stroke=\"" << colour
                    << "\" stroke-width=\"2\"/>\n";
            break;
        }
        }
    }
    out << "</svg>\n";
}

} // namespace

// Reads the mesh and the input, measures, prints one of three forms of the result, then lists and
// draws what was asked for. The exit status tells whether the run worked, not whether the mesh is
// good: defects still end in 0, while an exception caught below ends in 2.
int main(int argc, char** argv)
{
    CLI::App app{"Prints the defects of a mesh of a 2.5D scene and the distance of the input's "
                 "raised points to it."};
    app.footer(
        "Raised points are the input's points whose z is not exactly its ground height. The "
        "distance of each to the nearest face gives the RMS. A raised point is without a roof when "
        "no face that is not upright lies over or under it: a face's sides and corners count, so a "
        "point under a roof's edge, under the diagonal two roof faces share or at the foot of the "
        "wall under a roof's edge has a roof, and one beside a wall without a roof above it has "
        "none. The count does not depend on merging vertices; 'under a roof more than 0.5 m "
        "below' counts the points whose highest face over or under them lies that far below. "
        "Faces in the group 'g base' (the bottom of a terrain solid) face down by design and are "
        "not counted as folded.");
    std::string meshPath;
    std::string inputPath;
    std::vector<double> cropValues;
    std::string svgPath;
    std::string pngPath;
    std::string rowName;
    app.add_option("MESH", meshPath, "The mesh (OBJ)")->required();
    app.add_option("INPUT", inputPath,
                   "The input it was made from (for the ground height and the "
                   "raised points)")
        ->required();
    // Takes one argument cut at the commas, as in 0,0,50,40. Any other number of values is refused
    // while parsing, so later code meets either four values or none.
    app.add_option("--crop", cropValues, "X0,Y0,X1,Y1: the part that --svg and --png draw")
        ->delimiter(',')
        ->expected(4);
    app.add_option("--svg", svgPath, "Draw the crop from above with its defects marked");
    app.add_option("--png", pngPath, "Draw the preview picture of the crop");
    bool listSites = false;
    app.add_flag("--sites", listSites, "List every defect inside the crop, one a line");
    app.add_option("--row", rowName, "Print one Markdown table row named NAME instead");
    std::string mergedRowName;
    app.add_option("--merged-row", mergedRowName,
                   "Print one Markdown table row named NAME of the defects merged by position");
    // The macro returns from main by itself, with the status CLI11 chooses, after a request for
    // help or a wrong command line. Nothing has been read by then.
    CLI11_PARSE(app, argc, argv);

    try
    {
        const Mesh mesh = readTriangleMesh(meshPath);
        PointCloud cloud;
        readAnyInput(cloud, inputPath, PreparationOptions{});
        std::vector<DefectSite> sites;
        // Also collects the place of each defect in sites, which the listing and the SVG need; the
        // printed forms use just the counts.
        MeshQuality quality = measureMeshQuality(mesh, cloud.groundHeight, &sites);
        // Adds the measures of the raised points to the same quality object, so it has to run
        // before any of the print functions.
        measureRaisedDistance(quality, mesh, cloud.points, cloud.groundHeight);
        // When both row options are given, the merged row wins; a row replaces the full report.
        if (!mergedRowName.empty())
            printMergedRow(mergedRowName, quality);
        else if (!rowName.empty())
            printRow(rowName, quality);
        else
            printReport(quality);

        // Without --crop the pictures and the listing cover the bounds of the input, not those of
        // the mesh.
        Crop crop{cloud.boundsMin.x, cloud.boundsMin.y, cloud.boundsMax.x, cloud.boundsMax.y};
        if (cropValues.size() == 4)
            crop = Crop{cropValues[0], cropValues[1], cropValues[2], cropValues[3]};
        // Goes to standard output after the report or row, each line holding the kind and then
        // both ends as x y z. A site with one end in the crop is listed, the same test that
        // writeSvg uses.
        if (listSites)
            for (const DefectSite& site : sites)
                if (inCrop(crop, site.from) || inCrop(crop, site.to))
                    std::cout << kDefectNames[static_cast<int>(site.kind)] << " "
                              << fixed(site.from.x, 2) << " " << fixed(site.from.y, 2) << " "
                              << fixed(site.from.z, 2) << " " << fixed(site.to.x, 2) << " "
                              << fixed(site.to.y, 2) << " " << fixed(site.to.z, 2) << "\n";
        // Drawing comes last, so the numbers have already been printed if writing a picture fails.
        if (!svgPath.empty())
            writeSvg(svgPath, mesh, cloud.groundHeight, crop, sites);
        // The preview gets a mesh cut down to the crop, while writeSvg takes the whole mesh and
        // picks the faces itself.
        if (!pngPath.empty())
            writePreview(pngPath, croppedMesh(mesh, crop));
    }
    catch (const InputError& error)
    {
        // These two error types carry the file they concern, so the message can name it. Their
        // handlers stand before the general one because handlers are tried in order.
        std::cerr << error.file << ": " << error.reason << "\n";
        return 2;
    }
    catch (const OutputError& error)
    {
        std::cerr << error.file << ": " << error.reason << "\n";
        return 2;
    }
    catch (const std::exception& error)
    {
        // Catches what is left, such as a failed allocation, so that it too ends in a message and
        // status 2 instead of terminating the program.
        std::cerr << error.what() << "\n";
        return 2;
    }
    return 0;
}
