#pragma once

#include "preview/rgb_image.hpp"

#include <string>

// A length of the top view as its bar shows it: a round number of input units (1, 2 or 5 x
// 10^k) and its label ("20 m", "0.5 m").
struct ScaleBar
{
    double length = 1.0;
    std::string label = "1 m";
};

// The round length nearest, by ratio, to a fifth of `viewWidth` (input units across the top
// view, positive); so the bar spans between about 0.13 and 0.32 of the view.
ScaleBar scaleBarFor(double viewWidth);

// Draws the bar `pixels` long in `box`: a line with a tick at each end from the box's left
// edge, and the label to its right, vertically centred in the box.
void drawScaleBar(RgbImage& image, const PixelBox& box, const ScaleBar& bar, int pixels,
                  Rgb colour);
