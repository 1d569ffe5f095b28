#pragma once

#include "cloud/meshing_context.hpp"
#include "progress/progress.hpp"

// Stores the QEF settings, builds level 0 from the samples and the coarser levels 1 .. depth
// from the level below, deciding which cells are collapsible. `progress` hears the share of
// cells built (level 0 holds three quarters of them).
void buildQuadtree(MeshingContext& context, double weight, double errorTolerance,
                   double singularTolerance, const Progress& progress = {});

// The cell named by `address`; an address out of range ends the process.
QuadtreeCell& cellAt(MeshingContext& context, const CellAddress& address);
const QuadtreeCell& cellAt(const MeshingContext& context, const CellAddress& address);
