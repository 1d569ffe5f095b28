/*
 * Turns a view's width into a round bar length with its label, then paints both; the pixel length
 * is passed in separately, so it must be computed from that same bar's length.
 */
#include "preview/scale_bar.hpp"

#include "preview/label_font.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

ScaleBar scaleBarFor(double viewWidth)
{
    const double target = viewWidth / 5.0;
    // Negated so that NaN also falls back to the default 1 m bar.
    if (!(target > 0.0) || !std::isfinite(target))
        return {};
    // target = mantissa x 10^exponent with the mantissa in [1, 10)
    auto exponent = static_cast<int>(std::floor(std::log10(target)));
    double mantissa = target / std::pow(10.0, exponent);
    // Rounding in log10 or pow can leave the mantissa just outside its range.
    if (mantissa >= 10.0)
    {
        mantissa /= 10.0;
        ++exponent;
    }
    else if (mantissa < 1.0)
    {
        mantissa *= 10.0;
        --exponent;
    }
    // the ratio midpoints between 1, 2, 5 and 10
    int digit = 1;
    // A width of 40 gives target 8, above 7.07, so the bar becomes 10; a width of 20 gives 4, so
    // 5.
    if (mantissa >= std::sqrt(50.0))
    {
        digit = 1;
        ++exponent;
    }
    else if (mantissa >= std::sqrt(10.0))
        digit = 5;
    else if (mantissa >= std::sqrt(2.0))
        digit = 2;

    // Divided for negative exponents, so that 0.5 comes out as the double nearest to it.
    const double length =
        exponent >= 0 ? digit * std::pow(10.0, exponent) : digit / std::pow(10.0, -exponent);
    char text[64];
    // Exponent -1 prints one decimal, "0.5 m"; whole lengths print none.
    std::snprintf(text, sizeof text, "%.*f m", std::max(0, -exponent), length);
    return {length, text};
}

void drawScaleBar(RgbImage& image, const PixelBox& box, const ScaleBar& bar, int pixels, Rgb colour)
{
    constexpr int kTick = 12;
    constexpr int kLine = 3;
    const int middle = box.top + box.height / 2;
    // Nothing clips `pixels` to the box here, and fillBox needs it inside the picture.
    fillBox(image, {box.left, middle - 1, pixels, kLine}, colour);
    fillBox(image, {box.left, middle - kTick / 2, 2, kTick}, colour);
    fillBox(image, {box.left + pixels - 2, middle - kTick / 2, 2, kTick}, colour);
    const int labelLeft = box.left + pixels + 8;
    const FittedLabel label = fitLabel(bar.label, box.left + box.width - labelLeft, 2);
    // Centred by the scale fitLabel returned, which need not be the 2 passed in.
    drawLabel(image, labelLeft, middle - kGlyphHeight * label.scale / 2, label.text, label.scale,
              colour);
}
