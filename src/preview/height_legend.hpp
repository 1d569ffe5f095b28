#pragma once

#include "preview/height_range.hpp"
#include "preview/rgb_image.hpp"

#include <string>

// The words of the height legend. An end of the colour bar clips when a vertex lies beyond it by
// at least the legend's last digit; it then says which percentile it is. The mesh's own extremes
// are given beside the bar.
struct HeightLegendText
{
    std::string low;        // at the bar's low end: "1st pct 0.5" when it clips, else "0.5"
    std::string middle;     // halfway along the bar
    std::string high;       // at its high end: "99th pct 13.1" when it clips, else "13.1"
    std::string highest;    // "max 15.7 m"
    std::string lowest;     // "min 0.3 m"
    bool clipsLow = false;  // a vertex lies below the bar
    bool clipsHigh = false; // a vertex lies above it
};

// The legend's words for `heights`: one decimal, two when the bar spans less than 2 units.
HeightLegendText heightLegendText(const HeightRange& heights);

// Draws the legend into `box` (at least 32 pixels high): the colour bar along its top, with an
// arrowhead in the end colour past each end that clips, the bar's heights beneath it, and the
// highest and lowest vertex to its right.
void drawHeightLegend(RgbImage& image, const PixelBox& box, const HeightRange& heights,
                      Rgb textColour);
