#include "quadtree/finest_level.hpp"
