#include "polygons/walk_pieces.hpp"

#include <algorithm>

namespace
{

// The pieces of the walks from `address` on in walk order: cells at or below `cutLevel` (and
// leaves above it) are subtrees, what cellProc does between them above that level is a side or
// a point piece each.
void planPieces(const LevelPyramid& pyramid, const CellAddress& address, int cutLevel,
                std::vector<WalkPiece>& pieces)
{
    if (address.level <= cutLevel || isCollapsible(pyramid, address))
    {
        pieces.emplace_back().cells[0] = address;
        return;
    }
    const CellAddress c0 = childAddress(address, {0, 0});
    const CellAddress c1 = childAddress(address, {0, 1});
    const CellAddress c2 = childAddress(address, {1, 0});
    const CellAddress c3 = childAddress(address, {1, 1});
    for (const CellAddress& child : {c0, c1, c2, c3})
        planPieces(pyramid, child, cutLevel, pieces);
    const std::pair<CellAddress, CellAddress> sides[4] = {{c0, c1}, {c2, c3}, {c0, c2}, {c1, c3}};
    for (int side = 0; side < 4; ++side)
    {
        WalkPiece& piece = pieces.emplace_back();
        piece.kind = WalkPiece::Kind::Side;
        piece.direction = side < 2 ? 0 : 1;
        piece.cells[0] = sides[side].first;
        piece.cells[1] = sides[side].second;
    }
    WalkPiece& point = pieces.emplace_back();
    point.kind = WalkPiece::Kind::Point;
    point.cells = {c0, c1, c2, c3};
}

} // namespace

std::vector<WalkPiece> planWalkPieces(const LevelPyramid& pyramid)
{
    // Subtrees of 32 x 32 level-0 cells or more: enough pieces to keep every thread busy.
    const int cutLevel = std::max(0, pyramid.depth - 5);
    std::vector<WalkPiece> pieces;
    planPieces(pyramid, {pyramid.depth, 0, 0}, cutLevel, pieces);
    return pieces;
}
