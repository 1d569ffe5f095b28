#include "polygons/triangles.hpp"
