#pragma once

#include "quadtree/quadtree_cell.hpp"

#include <vector>

// Frees the levels of a pyramid, their cells' heap blocks released on the threads: one thread
// freeing the short lists of millions of cells one by one holds up the end of a large run for
// tens of milliseconds. Leaves `levels` empty.
void releaseLevels(std::vector<std::vector<QuadtreeCell>>& levels);
