#pragma once

#include "cloud/meshing_context.hpp"

// Sets acceptNumber, clusterDistance, clusterHeight, depth and gridSize, then gives every grid
// point its surface sample and every grid edge that crosses a height step its wall sample.
// Heights are world coordinates; a sample lies on the ground when its z equals groundHeight.
void sampleHeightField(MeshingContext& context, double relativeDistance, double relativeZ,
                       int acceptNumber);

// The bit length of m (m >= 1): the number of coarser quadtree levels for m = max cell count - 1.
int depthFor(int m);
