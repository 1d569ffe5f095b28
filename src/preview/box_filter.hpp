#pragma once

#include "preview/rgb_image.hpp"

// The picture `factor` times smaller in each direction, each pixel the mean (rounded) of the
// factor x factor pixels it stands for; a picture drawn at the larger size so turns into one
// whose edges blend their two sides by how much of the pixel each covers. The picture's width
// and height must be multiples of `factor`.
RgbImage shrinkByBoxFilter(const RgbImage& image, int factor);
