#pragma once

#include "io/errors.hpp"
#include "tiles/tile_manifest.hpp"

#include <filesystem>

// Puts the parts of a split in parts together in `outputDir`: every tile's pieces in part order
// (so its points keep the order of the inputs), its ground line, and the manifest, as one split
// over all the inputs would have written them; the pieces and part manifests are removed then.
// With `keepPieces` nothing is copied: the manifest names each tile's pieces, in part order.
// Throws InputError for a part that is missing or disagrees with the others (layout, settings,
// ground), OutputError for a failed write.
TileManifest joinTileParts(const std::filesystem::path& outputDir, bool keepPieces = false);
