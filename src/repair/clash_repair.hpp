#pragma once

#include "mesh/mesh.hpp"

// Mends the faces that pass through each other, touch without a corner in common (clash, see
// facesClash) or, being surfaces, face down, where the passes before leave them: the crossings of
// surfaces that overlap seen from above, a surface over the column of another cell, a wall
// through a roof. For each such pair (and each face that faces down), largest first, it tries in
// turn flipping the diagonal a face shares with a neighbouring surface, moving the column of one
// of the faces' corners (the vertices above one another, so that walls stay upright) toward the
// middle of the corners around it or across, at most `reach` from where it began, and moving a
// corner up or down toward the height of the surfaces around it (at most eight times `reach`) or
// by small steps. A change
// is kept when the faces it changes clash and face down fewer times than before, so that every
// change leaves fewer defects. Faces are found through bins of their bounds; kinds follow. The
// vertices are first put on the places an OBJ file writes (eight decimals, see
// snapToWrittenPlaces), and every move keeps them there, so that a client reading the file finds
// what was checked.
void resolveClashes(Mesh& mesh, double reach);

// Puts every coordinate of magnitude below 1e7 on the double that its eight-decimal text reads
// back as: what the OBJ writer prints of it and what a reader of the file then holds.
void snapToWrittenPlaces(Mesh& mesh);

// The reach of resolveClashes in the pipeline, as a share of GridLength.
inline constexpr double kClashReach = 0.25;
