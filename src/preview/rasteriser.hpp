#pragma once

#include "mesh/mesh.hpp"
#include "preview/rgb_image.hpp"

#include <vector>

// A vertex as drawn: x and y in pixels of the whole picture (x to the right, y down, the centre
// of pixel (i, j) at (i + 0.5, j + 0.5)); depth grows toward the viewer and must vary linearly
// across the picture (1 / distance for a perspective view, height for a view from above).
struct ScreenVertex
{
    float x = 0.0f;
    float y = 0.0f;
    float depth = 0.0f;
};

// A rectangle of the picture that one view draws into, with the depth of its nearest drawing.
struct Viewport
{
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::vector<float> depth; // width x height, rows from top; -infinity where nothing is drawn
};

// A viewport of the given rectangle with nothing drawn yet.
Viewport makeViewport(int left, int top, int width, int height);

// Draws each triangle of `triangles` (indices into `vertices`) in its flat colour (`colours`,
// parallel to triangles) into the pixels of `viewport` whose centres it covers (edges included,
// either winding), where it is nearer than what the pixel holds. Triangles without area are left
// out. The viewport must lie inside the picture.
void rasteriseTriangles(RgbImage& image, Viewport& viewport,
                        const std::vector<ScreenVertex>& vertices,
                        const std::vector<Triangle>& triangles, const std::vector<Rgb>& colours);
