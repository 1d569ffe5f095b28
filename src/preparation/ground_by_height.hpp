#pragma once

#include "cloud/terrain_grid.hpp"
#include "cloud/vector3.hpp"
#include "preparation/point_selection.hpp"
#include "preparation/preparation_options.hpp"

// Without classes, on a ground that is not flat: one height over the whole input cannot tell the
// ground from the buildings. The lowest point of each block of kSeedBlock x kSeedBlock cells of
// `layout` (origin, cell side and counts) is a seed, unless it stands more than GroundThreshold
// plus kSeedSlope times their distance above the seed of a neighbouring block (a roof covering a
// block); the terrain model through the seeds (buildTerrainModel) then takes as ground every
// point less than options.GroundThreshold above it, and a second model through those ground
// points decides again. Rewrites selection.ground and selection.raised (every point of
// `positions` in one of them, each ascending); the rule stays Heights.
void splitByHeightAboveTerrain(const std::vector<Vector3>& positions,
                               const PreparationOptions& options, const TerrainGrid& layout,
                               PointSelection& selection);

inline constexpr int kSeedBlock = 16;
inline constexpr double kSeedSlope = 0.3;
