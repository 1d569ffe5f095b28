#pragma once

// For one grid point, the layer it belongs to in the leaf covering each of the four unit squares
// around it. Slot q: 0 (-x, -y), 1 (-x, +y), 2 (+x, -y), 3 (+x, +y); -1 where no leaf wrote it.
struct CornerLayers
{
    int slot[4] = {-1, -1, -1, -1};
};

// One layer of a leaf with the height of its vertex; a leaf keeps these sorted by z.
struct LayerHeight
{
    int layer = 0;
    double z = 0.0;
};
