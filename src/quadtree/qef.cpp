#include "quadtree/qef.hpp"
