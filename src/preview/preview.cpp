#include "preview/preview.hpp"

#include "mesh/mesh_checks.hpp"
#include "mesh/triangle_kinds.hpp"
#include "preview/colour_map.hpp"
#include "preview/label_font.hpp"
#include "preview/png_file.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

namespace
{

constexpr int kViewSize = kPreviewHeight;
constexpr int kMargin = 16;
// The left part of the top view that holds the legend, not the mesh.
constexpr int kLegendColumn = 96;
constexpr int kLegendBarLeft = kViewSize + 14;
constexpr int kLegendBarTop = 40;
constexpr int kLegendBarWidth = 14;
constexpr int kLegendBarHeight = 200;
constexpr int kLabelScale = 2;
constexpr Rgb kLabelColour = packRgb(60, 60, 60);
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

// The heights the colour map spans: from the ground (the 1st percentile of the vertex heights,
// where the walls end) to the 99th percentile of the surface triangles' centre heights, so that
// a few outliers (a mast, a stray low vertex) do not wash out the colours of all other roofs.
// Both are taken from evenly spaced samples.
std::array<double, 2> colourRange(const Mesh& mesh, const std::vector<TriangleKind>& kinds,
                                  const Bounds& bounds)
{
    if (mesh.vertexList.empty())
        return {0.0, 1.0};
    std::vector<double> heights;
    const std::size_t vertexStride =
        std::max<std::size_t>(1, mesh.vertexList.size() / kQuantileSamples);
    for (std::size_t i = 0; i < mesh.vertexList.size(); i += vertexStride)
        heights.push_back(mesh.vertexList[i].z);
    const double low = quantile(heights, 0.01);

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
    double high = heights.empty() ? bounds.max.z : quantile(heights, 0.99);
    if (!(high > low))
        high = bounds.max.z;
    if (!(high > low))
        high = low + 1.0;
    return {low, high};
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

std::uint8_t channel(double value)
{
    return static_cast<std::uint8_t>(std::clamp(value, 0.0, 1.0) * 255.0 + 0.5);
}

Rgb toRgb(const std::array<double, 3>& colour, double shade)
{
    return packRgb(channel(colour[0] * shade), channel(colour[1] * shade),
                   channel(colour[2] * shade));
}

// Steps of the colour map in the triangles' colours: finer than the eye tells apart.
constexpr std::size_t kColourSteps = 256;

// The flat colour of every triangle.
std::vector<Rgb> faceColours(const Mesh& mesh, const std::vector<Triangle>& triangles,
                             const std::vector<TriangleKind>& kinds, double lowHeight,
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
        if (kinds[i] != TriangleKind::Wall)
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

void fillRectangle(RgbImage& image, int left, int top, int width, int height, Rgb colour)
{
    for (int y = top; y < top + height; ++y)
        for (int x = left; x < left + width; ++x)
            setPixel(image, x, y, colour);
}

std::string heightLabel(double height, double span)
{
    // so that a height just below zero reads "0.0", not "-0.0"
    const double step = span < 2.0 ? 0.01 : 0.1;
    if (std::abs(height) < step / 2.0)
        height = 0.0;
    char text[64];
    std::snprintf(text, sizeof text, span < 2.0 ? "%.2f" : "%.1f", height);
    return text;
}

// The colour bar (highest at the top) with the heights of its ends and middle, and the unit
// above it.
void drawLegend(RgbImage& image, double lowHeight, double highHeight)
{
    const int labelLeft = kLegendBarLeft + kLegendBarWidth + 6;
    const int halfGlyph = kGlyphHeight * kLabelScale / 2;
    drawLabel(image, kLegendBarLeft, kLegendBarTop - 3 * halfGlyph, "m", kLabelScale, kLabelColour);
    for (int row = 0; row < kLegendBarHeight; ++row)
    {
        const double t = 1.0 - (row + 0.5) / kLegendBarHeight;
        fillRectangle(image, kLegendBarLeft, kLegendBarTop + row, kLegendBarWidth, 1,
                      toRgb(heightColour(t), 1.0));
    }
    const double span = highHeight - lowHeight;
    for (int step = 0; step <= 2; ++step)
    {
        const double height = highHeight - span * step / 2.0;
        const int y = kLegendBarTop + kLegendBarHeight * step / 2 - halfGlyph;
        drawLabel(image, labelLeft, y, heightLabel(height, span), kLabelScale, kLabelColour);
    }
}

} // namespace

PreviewLayout previewLayout(const Mesh& mesh)
{
    const Bounds bounds = vertexBounds(mesh);
    const Vector3 centre = (bounds.min + bounds.max) * 0.5;
    const double radius = std::max(length(bounds.max - bounds.min) / 2.0, 1e-9);

    PreviewLayout layout;
    const std::array<double, 2> range = colourRange(mesh, triangleKinds(mesh), bounds);
    layout.lowHeight = range[0];
    layout.highHeight = range[1];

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
    const int topLeft = kViewSize + kLegendColumn;
    fitCamera(top, bounds, topLeft, kMargin, kPreviewWidth - topLeft - kMargin,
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

RgbImage renderPreview(const Mesh& mesh)
{
    RgbImage image{kPreviewWidth, kPreviewHeight, {}};
    image.pixels.resize(static_cast<std::size_t>(kPreviewWidth) * kPreviewHeight * 3);
    fillRectangle(image, 0, 0, kPreviewWidth, kPreviewHeight, kPreviewBackground);
    fillRectangle(image, kViewSize, 0, 1, kPreviewHeight, kFrameColour);
    if (hasNoFaces(mesh))
        return image;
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
    const std::vector<Rgb> colours =
        faceColours(mesh, triangles, kinds, layout.lowHeight, layout.highHeight);

    std::vector<ScreenVertex> screen(mesh.vertexList.size());
    for (const PreviewCamera* camera : {&layout.perspective, &layout.top})
    {
        for (std::size_t i = 0; i < mesh.vertexList.size(); ++i)
            screen[i] = projectPoint(*camera, mesh.vertexList[i]);
        const int left = camera == &layout.perspective ? 0 : kViewSize + 1;
        Viewport viewport = makeViewport(left, 0, kViewSize - (left == 0 ? 0 : 1), kViewSize);
        rasteriseTriangles(image, viewport, screen, triangles, colours);
    }
    drawLegend(image, layout.lowHeight, layout.highHeight);
    return image;
}

void writePreview(const std::filesystem::path& path, const Mesh& mesh)
{
    writePng(path, renderPreview(mesh));
}
