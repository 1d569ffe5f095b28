#pragma once

#include "cloud/grid_index.hpp"
#include "mesh/mesh.hpp"
#include "quadtree/level_pyramid.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

// How the walks of polygon generation are cut into pieces for the threads. The plan fixes the
// pieces' kinds and cells; the walks then fill in each piece's counts, first numbers, padding
// leaves and faces, and join the pieces' results in plan order, which is the order of the serial
// walks.

// A piece of the walks for one thread: a subtree (its leaves, their vertices and the triangles
// inside it), or a side or grid point between subtrees that the triangle walk visits above them.
struct WalkPiece
{
    enum class Kind : std::uint8_t
    {
        Subtree,
        Side,
        Point,
    };
    Kind kind = Kind::Subtree;
    int direction = 0;
    std::array<CellAddress, 4> cells{};
    std::size_t leafCount = 0;   // Subtree: its leaves, the shared ground padding ones aside
    std::size_t vertexCount = 0; // Subtree: its vertices
    // Subtree: the levels with a padding leaf that adds no vertex (bit per level), and those
    // whose shared entry it makes, as the first piece in walk order to reach one.
    std::uint64_t groundLevels = 0;
    std::uint64_t ownedLevels = 0;
    std::size_t firstLeaf = 0;   // Subtree: the number of its first leaf
    std::size_t firstVertex = 0; // Subtree: the mesh index of its first vertex
    // Subtree: the padding leaves with vertices it numbered, for the index of such leaves.
    std::vector<std::pair<std::tuple<int, int, int>, std::int32_t>> paddingLeaves;
    Mesh faces; // the triangles of the piece, in walk order
};

// The pieces of the walks from the top cell (depth, 0, 0) of `pyramid`, in walk order. A cell on
// the cut level (five levels below the top, level 0 at least), or a leaf above it, is one subtree
// piece. Above the cut level a cell gives the pieces of its four children in child order, then
// one side piece for each of the four sides between them and one point piece for the grid point
// they share, in the order cellProc walks them.
std::vector<WalkPiece> planWalkPieces(const LevelPyramid& pyramid);
