#pragma once

#include "repair/mesh_quality.hpp"

// Expects the mended mesh, measured as `after`, clean of the defects the repair mends everywhere,
// against `before`, the same input meshed without the repair: no zero-area face, no vertex below
// the ground, no non-manifold or misoriented edge, and at most 5 % of the folded area left. Open
// edges are the caller's to check: what must close differs between a real scan and a scene.
void expectCleanMesh(const MeshQuality& before, const MeshQuality& after);

// Expects `quality`'s mesh clean for a client that merges vertices by position, exactly and
// within a millimetre: no sheets meeting at a place, no face twice, none passing through or
// touching another, none collapsed.
void expectNoMergedDefects(const MeshQuality& quality);
