#include "preview/rasteriser.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

Viewport makeViewport(int left, int top, int width, int height)
{
    Viewport viewport{left, top, width, height, {}};
    viewport.depth.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                          -std::numeric_limits<float>::infinity());
    return viewport;
}

namespace
{

// Whole numbers around a value of at least -1 (the clamped bounds below), without the library
// calls floor and ceil may become.
int floorFrom(float value)
{
    return static_cast<int>(value + 1.0f) - 1;
}

int ceilFrom(float value)
{
    const int down = floorFrom(value);
    return static_cast<float>(down) < value ? down + 1 : down;
}

// Draws one triangle; `colour` is written in the picture's byte order.
void drawTriangle(RgbImage& image, Viewport& viewport, ScreenVertex a, ScreenVertex b,
                  ScreenVertex c, Rgb colour)
{
    // Pixels whose centres lie in the triangle's bounding box, clipped to the viewport; most
    // triangles of a large mesh cover none and end here.
    const int right = viewport.left + viewport.width - 1;
    const int bottom = viewport.top + viewport.height - 1;
    // Clamped as floats first, so that no far-off coordinate overflows the conversion (and NaN
    // ends up at the low end).
    auto clampTo = [](float value, int low, int high)
    {
        const float lowValue = static_cast<float>(low);
        const float highValue = static_cast<float>(high);
        return value > lowValue ? (value < highValue ? value : highValue) : lowValue;
    };
    const int x0 = ceilFrom(clampTo(std::min({a.x, b.x, c.x}) - 0.5f, viewport.left, right + 1));
    const int x1 = floorFrom(clampTo(std::max({a.x, b.x, c.x}) - 0.5f, viewport.left - 1, right));
    if (x0 > x1)
        return;
    const int y0 = ceilFrom(clampTo(std::min({a.y, b.y, c.y}) - 0.5f, viewport.top, bottom + 1));
    const int y1 = floorFrom(clampTo(std::max({a.y, b.y, c.y}) - 0.5f, viewport.top - 1, bottom));
    if (y0 > y1)
        return;

    float area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    if (!(area != 0.0f)) // also drops NaN
        return;
    if (area < 0.0f)
    {
        std::swap(b, c);
        area = -area;
    }

    // Edge functions at the centre of pixel (x0, y0) and their steps along x and y: eA is
    // opposite a (edge b-c), eB opposite b, eC opposite c; all three are >= 0 inside.
    const float px = static_cast<float>(x0) + 0.5f;
    const float py = static_cast<float>(y0) + 0.5f;
    auto edge = [&](const ScreenVertex& from, const ScreenVertex& to)
    { return (to.x - from.x) * (py - from.y) - (to.y - from.y) * (px - from.x); };
    float rowA = edge(b, c);
    float rowB = edge(c, a);
    float rowC = edge(a, b);
    const float stepXA = -(c.y - b.y), stepYA = c.x - b.x;
    const float stepXB = -(a.y - c.y), stepYB = a.x - c.x;
    const float stepXC = -(b.y - a.y), stepYC = b.x - a.x;
    const float inverseArea = 1.0f / area;
    const float depthA = a.depth * inverseArea;
    const float depthB = b.depth * inverseArea;
    const float depthC = c.depth * inverseArea;

    const auto red = static_cast<std::uint8_t>(colour >> 16);
    const auto green = static_cast<std::uint8_t>(colour >> 8);
    const auto blue = static_cast<std::uint8_t>(colour);
    for (int y = y0; y <= y1; ++y)
    {
        float eA = rowA, eB = rowB, eC = rowC;
        float* depthRow = viewport.depth.data() + static_cast<std::size_t>(y - viewport.top) *
                                                      static_cast<std::size_t>(viewport.width);
        std::uint8_t* pixelRow = image.pixels.data() + static_cast<std::size_t>(y) *
                                                           static_cast<std::size_t>(image.width) *
                                                           3;
        for (int x = x0; x <= x1; ++x)
        {
            if (eA >= 0.0f && eB >= 0.0f && eC >= 0.0f)
            {
                const float depth = eA * depthA + eB * depthB + eC * depthC;
                float& held = depthRow[x - viewport.left];
                if (depth > held)
                {
                    held = depth;
                    std::uint8_t* at = pixelRow + static_cast<std::size_t>(x) * 3;
                    at[0] = red;
                    at[1] = green;
                    at[2] = blue;
                }
            }
            eA += stepXA;
            eB += stepXB;
            eC += stepXC;
        }
        rowA += stepYA;
        rowB += stepYB;
        rowC += stepYC;
    }
}

} // namespace

void rasteriseTriangles(RgbImage& image, Viewport& viewport,
                        const std::vector<ScreenVertex>& vertices,
                        const std::vector<Triangle>& triangles, const std::vector<Rgb>& colours)
{
    for (std::size_t i = 0; i < triangles.size(); ++i)
    {
        const Triangle& t = triangles[i];
        drawTriangle(image, viewport, vertices[static_cast<std::size_t>(t.v[0])],
                     vertices[static_cast<std::size_t>(t.v[1])],
                     vertices[static_cast<std::size_t>(t.v[2])], colours[i]);
    }
}
