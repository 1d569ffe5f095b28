#include "quadtree/coarser_levels.hpp"
