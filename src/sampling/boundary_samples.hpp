#pragma once

#include "cloud/meshing_context.hpp"

// Visits every grid edge once and writes a wall sample (and its written mark) for each edge whose
// two grid points lie on different surface layers. Needs every surface sample.
void sampleBoundaries(MeshingContext& context);
