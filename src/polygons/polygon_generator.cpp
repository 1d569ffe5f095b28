#include "polygons/polygon_generator.hpp"

void generatePolygons(PolygonGenerator&) {}
