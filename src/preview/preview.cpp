#include "preview/preview.hpp"

#include "mesh/mesh_checks.hpp"
#include "mesh/triangle_kinds.hpp"
#include "preview/box_filter.hpp"
#include "preview/colour_map.hpp"
#include "preview/height_legend.hpp"
#include "preview/label_font.hpp"
#include "preview/png_file.hpp"
#include "preview/scale_bar.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <string_view>
#include <vector>

namespace
{

constexpr int kViewSize = kPreviewViewSize;
constexpr int kMargin = 16;
constexpr Rgb kLabelColour = packRgb(60, 60, 60);
constexpr Rgb kNameColour = packRgb(30, 30, 30);
constexpr Rgb kFrameColour = packRgb(200, 200, 196);
// The perspective view's opening angle across the bounding sphere.
constexpr double kFieldOfViewDegrees = 40.0;
// Lambert shading: ambient + diffuse x |n . light|.
constexpr double kAmbient = 0.35;
constexpr double kDiffuse = 0.65;
constexpr double kWallGrey = 0.85;
const Vector3 kLight{-0.3, -0.6, 0.75}; // toward the light, from the south-south-west and high

double radians(double degrees)
{
    return degrees * std::numbers::pi / 180.0;
}

Vector3 unit(const Vector3& v)
{
    const double len = length(v);
    return len > 0.0 ? v * (1.0 / len) : Vector3{};
}

struct Bounds
{
    Vector3 min;
    Vector3 max;
};

Bounds vertexBounds(const Mesh& mesh)
{
    if (mesh.vertexList.empty())
        return {{0.0, 0.0, 0.0}, {1.0, 1.0, 1.0}};
    Bounds bounds{mesh.vertexList.front(), mesh.vertexList.front()};
    for (const Vector3& v : mesh.vertexList)
    {
        bounds.min = {std::min(bounds.min.x, v.x), std::min(bounds.min.y, v.y),
                      std::min(bounds.min.z, v.z)};
        bounds.max = {std::max(bounds.max.x, v.x), std::max(bounds.max.y, v.y),
                      std::max(bounds.max.z, v.z)};
    }
    return bounds;
}

// Samples enough for a percentile of a colour scale: every k-th value, at most about this many.
constexpr std::size_t kQuantileSamples = 65536;

// The value below which `share` of `samples` lie (reorders them).
double quantile(std::vector<double>& samples, double share)
{
    const auto at = static_cast<std::ptrdiff_t>(share * static_cast<double>(samples.size() - 1));
    std::nth_element(samples.begin(), samples.begin() + at, samples.end());
    return samples[static_cast<std::size_t>(at)];
}

// The heights the colour map spans: from the ground (the kLowPercentile-th percentile of the
// vertex heights, where the walls end) to the kHighPercentile-th percentile of the surface
// triangles' centre heights, both taken from evenly spaced samples; and the mesh's extremes.
HeightRange heightRange(const Mesh& mesh, const std::vector<TriangleKind>& kinds,
                        const Bounds& bounds)
{
    if (mesh.vertexList.empty())
        return {};
    std::vector<double> heights;
    const std::size_t vertexStride =
        std::max<std::size_t>(1, mesh.vertexList.size() / kQuantileSamples);
    for (std::size_t i = 0; i < mesh.vertexList.size(); i += vertexStride)
        heights.push_back(mesh.vertexList[i].z);
    const double low = quantile(heights, kLowPercentile / 100.0);

    heights.clear();
    const std::size_t triangleStride =
        std::max<std::size_t>(1, mesh.triangleList.size() / kQuantileSamples);
    for (std::size_t i = 0; i < mesh.triangleList.size(); i += triangleStride)
    {
        if (kinds[i] != TriangleKind::Surface)
            continue;
        const Triangle& t = mesh.triangleList[i];
        heights.push_back((mesh.vertexList[static_cast<std::size_t>(t.v[0])].z +
                           mesh.vertexList[static_cast<std::size_t>(t.v[1])].z +
                           mesh.vertexList[static_cast<std::size_t>(t.v[2])].z) /
                          3.0);
    }
    double high = heights.empty() ? bounds.max.z : quantile(heights, kHighPercentile / 100.0);
    if (!(high > low))
        high = bounds.max.z;
    if (!(high > low))
        high = low + 1.0;
    return {low, high, bounds.min.z, bounds.max.z};
}

// Camera coordinates before scaling: divided by the distance for a perspective view.
std::array<double, 2> cameraPlane(const PreviewCamera& camera, const Vector3& point)
{
    const Vector3 d = point - camera.eye;
    const double x = dot(d, camera.right);
    const double y = dot(d, camera.up);
    if (!camera.perspective)
        return {x, y};
    const double z = dot(d, camera.forward);
    return {x / z, y / z};
}

// Sets scale and middle so that the eight corners of `bounds` fit the area (left, top, width,
// height) of the picture, centred.
void fitCamera(PreviewCamera& camera, const Bounds& bounds, int left, int top, int width,
               int height)
{
    double lowX = INFINITY, highX = -INFINITY, lowY = INFINITY, highY = -INFINITY;
    for (int corner = 0; corner < 8; ++corner)
    {
        const Vector3 p{(corner & 1) ? bounds.max.x : bounds.min.x,
                        (corner & 2) ? bounds.max.y : bounds.min.y,
                        (corner & 4) ? bounds.max.z : bounds.min.z};
        const auto [x, y] = cameraPlane(camera, p);
        lowX = std::min(lowX, x);
        highX = std::max(highX, x);
        lowY = std::min(lowY, y);
        highY = std::max(highY, y);
    }
    const double spanX = std::max(highX - lowX, 1e-12);
    const double spanY = std::max(highY - lowY, 1e-12);
    camera.scale = std::min(width / spanX, height / spanY);
    camera.middleX = (lowX + highX) / 2.0;
    camera.middleY = (lowY + highY) / 2.0;
    camera.centreX = left + width / 2.0;
    camera.centreY = top + height / 2.0;
}

// The kinds of the mesh's triangles for its height range: a terrain mesh's base stands for no
// height of the scene, so it counts as a wall there.
std::vector<TriangleKind> rangeKinds(const Mesh& mesh)
{
    std::vector<TriangleKind> kinds = triangleKinds(mesh);
    if (mesh.faceLabelList.size() == mesh.triangleList.size())
        for (std::size_t i = 0; i < mesh.faceLabelList.size(); ++i)
            if (mesh.faceLabelList[i] == FaceLabel::Base)
                kinds[i] = TriangleKind::Wall;
    return kinds;
}

// Steps of the colour map in the triangles' colours: finer than the eye tells apart.
constexpr std::size_t kColourSteps = 256;

// The colours of a terrain mesh's labels but the roofs, which take the colour map: the terrain
// from kTerrainLow at the lowest height to kTerrainHigh at the highest.
constexpr std::array<float, 3> kTerrainLow{0.42f, 0.56f, 0.34f};
constexpr std::array<float, 3> kTerrainHigh{0.74f, 0.66f, 0.48f};
constexpr std::array<float, 3> kSideColour{0.58f, 0.48f, 0.38f};
constexpr std::array<float, 3> kBaseColour{0.36f, 0.33f, 0.30f};

// The flat colour of every triangle; `labels` is the mesh's faceLabelList when it has one label
// per triangle, else empty.
std::vector<Rgb> faceColours(const Mesh& mesh, const std::vector<Triangle>& triangles,
                             const std::vector<TriangleKind>& kinds,
                             const std::vector<FaceLabel>& labels, double lowHeight,
                             double highHeight)
{
    std::array<std::array<float, 3>, kColourSteps> steps{};
    for (std::size_t i = 0; i < kColourSteps; ++i)
    {
        const std::array<double, 3> c = heightColour(static_cast<double>(i) / (kColourSteps - 1));
        steps[i] = {static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2])};
    }
    const std::array<float, 3> wall{static_cast<float>(kWallGrey), static_cast<float>(kWallGrey),
                                    static_cast<float>(kWallGrey)};
    const Vector3 light = unit(kLight);
    const double toStep = (kColourSteps - 1) / std::max(highHeight - lowHeight, 1e-9);

    std::vector<Rgb> colours(triangles.size());
    const Vector3* vertices = mesh.vertexList.data();
    for (std::size_t i = 0; i < triangles.size(); ++i)
    {
        const Vector3& a = vertices[triangles[i].v[0]];
        const Vector3& b = vertices[triangles[i].v[1]];
        const Vector3& c = vertices[triangles[i].v[2]];
        const Vector3 n = cross(b - a, c - a);
        const double len = length(n);
        const auto shade = static_cast<float>(
            kAmbient + kDiffuse * (len > 0.0 ? std::abs(dot(n, light)) / len : 0.0));
        const std::array<float, 3>* base = &wall;
        std::array<float, 3> terrain{};
        const FaceLabel label = labels.empty() ? FaceLabel::Roof : labels[i];
        if (label == FaceLabel::Side)
            base = &kSideColour;
        else if (label == FaceLabel::Base)
            base = &kBaseColour;
        else if (label == FaceLabel::Terrain)
        {
            const double t = std::clamp(
                ((a.z + b.z + c.z) / 3.0 - lowHeight) * toStep / (kColourSteps - 1), 0.0, 1.0);
            for (std::size_t k = 0; k < 3; ++k)
                terrain[k] =
                    static_cast<float>(kTerrainLow[k] + t * (kTerrainHigh[k] - kTerrainLow[k]));
            base = &terrain;
        }
        else if (kinds[i] != TriangleKind::Wall)
        {
            // NaN and heights below the range land on the first step
            const double step = ((a.z + b.z + c.z) / 3.0 - lowHeight) * toStep + 0.5;
            base =
                &steps[step > 0.0 ? std::min(static_cast<std::size_t>(step), kColourSteps - 1) : 0];
        }
        auto scaled = [shade](float value)
        { return static_cast<int>(std::min(value * shade, 1.0f) * 255.0f + 0.5f); };
        colours[i] = packRgb(scaled((*base)[0]), scaled((*base)[1]), scaled((*base)[2]));
    }
    return colours;
}

// A picture of the given size in the background colour.
RgbImage blankPicture(int width, int height)
{
    RgbImage image{width, height, {}};
    image.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    fillBox(image, {0, 0, width, height}, kPreviewBackground);
    return image;
}

// The camera drawing into the picture kPreviewSupersampling times larger.
PreviewCamera supersampled(PreviewCamera camera)
{
    camera.scale *= kPreviewSupersampling;
    camera.centreX *= kPreviewSupersampling;
    camera.centreY *= kPreviewSupersampling;
    return camera;
}

// An arrow pointing up (north in the top view) under an "N", centred in `box`.
void drawNorthArrow(RgbImage& image, const PixelBox& box, Rgb colour)
{
    constexpr int kScale = 2;
    constexpr int kHeadLength = 14;
    constexpr int kHeadWidth = 13;
    const int middle = box.left + box.width / 2;
    drawLabel(image, middle - labelWidth("N", kScale) / 2, box.top, "N", kScale, colour);
    const int tip = box.top + kGlyphHeight * kScale + 4;
    for (int row = 0; row < kHeadLength; ++row)
    {
        const int half = (kHeadWidth / 2) * row / (kHeadLength - 1);
        fillBox(image, {middle - half, tip + row, 2 * half + 1, 1}, colour);
    }
    fillBox(image, {middle - 1, tip + kHeadLength, 3, box.top + box.height - tip - kHeadLength},
            colour);
}

// The input's name, fitted into its box and centred in it vertically.
void drawName(RgbImage& image, std::string_view name)
{
    const PixelBox& box = kPreviewNameBox;
    const FittedLabel label = fitLabel(name, box.width, box.height / kGlyphHeight);
    drawLabel(image, box.left, box.top + (box.height - kGlyphHeight * label.scale) / 2, label.text,
              label.scale, kNameColour);
}

} // namespace

PreviewLayout previewLayout(const Mesh& mesh)
{
    const Bounds bounds = vertexBounds(mesh);
    const Vector3 centre = (bounds.min + bounds.max) * 0.5;
    const double radius = std::max(length(bounds.max - bounds.min) / 2.0, 1e-9);

    PreviewLayout layout;
    layout.heights = heightRange(mesh, rangeKinds(mesh), bounds);

    // From the south-west, looking down at the centre.
    const double elevation = radians(kPreviewElevationDegrees);
    const Vector3 toEye{-std::cos(elevation) / std::numbers::sqrt2,
                        -std::cos(elevation) / std::numbers::sqrt2, std::sin(elevation)};
    PreviewCamera& perspective = layout.perspective;
    perspective.perspective = true;
    perspective.eye = centre + toEye * (radius / std::sin(radians(kFieldOfViewDegrees / 2.0)));
    perspective.forward = toEye * -1.0;
    perspective.right = unit(cross(perspective.forward, Vector3{0.0, 0.0, 1.0}));
    perspective.up = cross(perspective.right, perspective.forward);
    fitCamera(perspective, bounds, kMargin, kMargin, kViewSize - 2 * kMargin,
              kViewSize - 2 * kMargin);

    // From above, north up; eye at the centre so that the depth (height) stays small.
    PreviewCamera& top = layout.top;
    top.eye = centre;
    fitCamera(top, bounds, kViewSize + kMargin, kMargin, kViewSize - 2 * kMargin,
              kViewSize - 2 * kMargin);
    return layout;
}

ScreenVertex projectPoint(const PreviewCamera& camera, const Vector3& point)
{
    const Vector3 d = point - camera.eye;
    const double x = dot(d, camera.right);
    const double y = dot(d, camera.up);
    const double z = dot(d, camera.forward);
    const double inverse = camera.perspective ? 1.0 / z : 1.0;
    const double u = x * inverse;
    const double v = y * inverse;
    return {static_cast<float>(camera.centreX + (u - camera.middleX) * camera.scale),
            static_cast<float>(camera.centreY - (v - camera.middleY) * camera.scale),
            static_cast<float>(camera.perspective ? inverse : -z)};
}

double topViewPixels(const PreviewLayout& layout, double length)
{
    return length * layout.top.scale;
}

double topViewWidth(const PreviewLayout& layout)
{
    return (kViewSize - 2 * kMargin) / layout.top.scale;
}

RgbImage renderPreview(const Mesh& mesh, std::string_view name)
{
    if (hasNoFaces(mesh))
    {
        RgbImage image = blankPicture(kPreviewWidth, kPreviewHeight);
        fillBox(image, {kViewSize, 0, 1, kPreviewHeight}, kFrameColour);
        drawName(image, name);
        return image;
    }
    const PreviewLayout layout = previewLayout(mesh);

    // The quads, should there be any, split in two after the triangles.
    std::vector<TriangleKind> kinds = triangleKinds(mesh);
    std::vector<Triangle> withQuads;
    if (!mesh.quadList.empty())
    {
        withQuads = mesh.triangleList;
        for (const Quad& q : mesh.quadList)
        {
            withQuads.push_back(Triangle{{q.v[0], q.v[1], q.v[2]}});
            withQuads.push_back(Triangle{{q.v[0], q.v[2], q.v[3]}});
            kinds.insert(kinds.end(), 2, TriangleKind::Surface);
        }
    }
    const std::vector<Triangle>& triangles = mesh.quadList.empty() ? mesh.triangleList : withQuads;
    const std::vector<FaceLabel> noLabels;
    const std::vector<FaceLabel>& labels =
        mesh.faceLabelList.size() == triangles.size() ? mesh.faceLabelList : noLabels;
    const std::vector<Rgb> colours =
        faceColours(mesh, triangles, kinds, labels, layout.heights.low, layout.heights.high);

    // Both views, supersampled, then shrunk to the picture's size; the caption strip below.
    constexpr int kFactor = kPreviewSupersampling;
    RgbImage views = blankPicture(kPreviewWidth * kFactor, kViewSize * kFactor);
    std::vector<ScreenVertex> screen(mesh.vertexList.size());
    for (const PreviewCamera* camera : {&layout.perspective, &layout.top})
    {
        const PreviewCamera large = supersampled(*camera);
        for (std::size_t i = 0; i < mesh.vertexList.size(); ++i)
            screen[i] = projectPoint(large, mesh.vertexList[i]);
        // the top view leaves out the frame's column
        const int left = camera == &layout.perspective ? 0 : kViewSize + 1;
        const int width = camera == &layout.perspective ? kViewSize : kViewSize - 1;
        Viewport viewport = makeViewport(left * kFactor, 0, width * kFactor, kViewSize * kFactor);
        rasteriseTriangles(views, viewport, screen, triangles, colours);
    }
    RgbImage image = shrinkByBoxFilter(views, kFactor);
    image.height = kPreviewHeight;
    image.pixels.resize(static_cast<std::size_t>(kPreviewWidth) * kPreviewHeight * 3);
    fillBox(image, {0, kViewSize, kPreviewWidth, kPreviewHeight - kViewSize}, kPreviewBackground);
    fillBox(image, {kViewSize, 0, 1, kPreviewHeight}, kFrameColour);

    drawName(image, name);
    drawHeightLegend(image, kPreviewLegendBox, layout.heights, kLabelColour);
    const ScaleBar bar = scaleBarFor(topViewWidth(layout));
    drawScaleBar(image, kPreviewScaleBarBox, bar,
                 static_cast<int>(std::lround(topViewPixels(layout, bar.length))), kLabelColour);
    drawNorthArrow(image, kPreviewNorthArrowBox, kLabelColour);
    return image;
}

void writePreview(const std::filesystem::path& path, const Mesh& mesh, std::string_view name)
{
    writePng(path, renderPreview(mesh, name));
}
