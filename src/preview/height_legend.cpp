#include "preview/height_legend.hpp"

#include "preview/colour_map.hpp"
#include "preview/label_font.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace
{

constexpr int kBarLength = 300;
constexpr int kBarHeight = 10;
constexpr int kArrowLength = 8;
constexpr int kGap = 12;
constexpr int kLabelScale = 2;

std::string heightText(double height, double span)
{
    // so that a height just below zero reads "0.0", not "-0.0"
    const double step = span < 2.0 ? 0.01 : 0.1;
    if (std::abs(height) < step / 2.0)
        height = 0.0;
    char text[64];
    std::snprintf(text, sizeof text, span < 2.0 ? "%.2f" : "%.1f", height);
    return text;
}

// "1st", "2nd", "3rd", "4th", ..., "11th", ..., "21st", ...
std::string ordinal(int n)
{
    const int lastTwo = n % 100;
    const int last = n % 10;
    const char* suffix = "th";
    if (lastTwo < 11 || lastTwo > 13)
        suffix = last == 1 ? "st" : last == 2 ? "nd" : last == 3 ? "rd" : "th";
    return std::to_string(n) + suffix;
}

Rgb mapColour(double t)
{
    const std::array<double, 3> c = heightColour(t);
    auto channel = [](double v) { return static_cast<int>(std::clamp(v, 0.0, 1.0) * 255.0 + 0.5); };
    return packRgb(channel(c[0]), channel(c[1]), channel(c[2]));
}

// An arrowhead `kArrowLength` long pointing away from the bar, its base the bar's height at
// column `base` (the first column past the bar's end), growing toward `direction` (+1 or -1).
void drawArrowhead(RgbImage& image, int base, int top, int direction, Rgb colour)
{
    for (int i = 0; i < kArrowLength; ++i)
    {
        const double half = kBarHeight / 2.0 * (1.0 - (i + 0.5) / kArrowLength);
        const int rows = std::max(1, static_cast<int>(std::lround(2.0 * half)));
        fillBox(image, {base + direction * i, top + (kBarHeight - rows) / 2, 1, rows}, colour);
    }
}

} // namespace

HeightLegendText heightLegendText(const HeightRange& heights)
{
    const double span = heights.high - heights.low;
    HeightLegendText text;
    text.low = heightText(heights.low, span);
    text.middle = heightText((heights.low + heights.high) / 2.0, span);
    text.high = heightText(heights.high, span);
    text.highest = heightText(heights.highest, span);
    text.lowest = heightText(heights.lowest, span);
    // An end clips only where the difference shows in the legend's digits.
    text.clipsLow = heights.lowest < heights.low && text.lowest != text.low;
    text.clipsHigh = heights.highest > heights.high && text.highest != text.high;
    if (text.clipsLow)
        text.low = ordinal(kLowPercentile) + " pct " + text.low;
    if (text.clipsHigh)
        text.high = ordinal(kHighPercentile) + " pct " + text.high;
    text.highest = "max " + text.highest + " m";
    text.lowest = "min " + text.lowest + " m";
    return text;
}

void drawHeightLegend(RgbImage& image, const PixelBox& box, const HeightRange& heights,
                      Rgb textColour)
{
    const HeightLegendText text = heightLegendText(heights);
    const int barLeft = box.left + kArrowLength;
    const int barRight = barLeft + kBarLength; // one past the bar
    const int barTop = box.top + 2;
    const int labelTop = box.top + 18;

    // The bar, low on the left, and the arrowheads of the ends that clip.
    for (int i = 0; i < kBarLength; ++i)
        fillBox(image, {barLeft + i, barTop, 1, kBarHeight}, mapColour((i + 0.5) / kBarLength));
    if (text.clipsLow)
        drawArrowhead(image, barLeft - 1, barTop, -1, mapColour(0.0));
    if (text.clipsHigh)
        drawArrowhead(image, barRight, barTop, +1, mapColour(1.0));

    // The bar's heights beneath its ends, at one scale, smaller should they meet; the middle
    // only where it leaves room on both sides.
    int scale = kLabelScale;
    while (scale > 1 &&
           labelWidth(text.low, scale) + kGap + labelWidth(text.high, scale) > kBarLength)
        --scale;
    const int lowEnd = barLeft + labelWidth(text.low, scale);
    const int highStart = barRight - labelWidth(text.high, scale);
    drawLabel(image, barLeft, labelTop, text.low, scale, textColour);
    drawLabel(image, highStart, labelTop, text.high, scale, textColour);
    const int middleWidth = labelWidth(text.middle, scale);
    const int middleStart = barLeft + kBarLength / 2 - middleWidth / 2;
    if (middleStart - lowEnd >= kGap && highStart - (middleStart + middleWidth) >= kGap)
        drawLabel(image, middleStart, labelTop, text.middle, scale, textColour);

    // The mesh's extremes beside the bar, the highest level with it.
    const int extremesLeft = barRight + kArrowLength + kGap;
    const int room = box.left + box.width - extremesLeft;
    const FittedLabel highest = fitLabel(text.highest, room, kLabelScale);
    const FittedLabel lowest = fitLabel(text.lowest, room, kLabelScale);
    drawLabel(image, extremesLeft, barTop + kBarHeight / 2 - kGlyphHeight * highest.scale / 2,
              highest.text, highest.scale, textColour);
    drawLabel(image, extremesLeft, labelTop, lowest.text, lowest.scale, textColour);
}
