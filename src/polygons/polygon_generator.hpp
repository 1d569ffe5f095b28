#pragma once

#include "cloud/meshing_context.hpp"
#include "mesh/mesh.hpp"

// Turns the simplified quadtree of one file into its mesh.
struct PolygonGenerator
{
    MeshingContext* context = nullptr; // not owned
    Mesh mesh;
};

// Walks the leaves of the simplified quadtree: fills cornerLayers and each leaf's layersByHeight
// and meshVertexBase, appends the leaf vertices, then the surface and wall triangles.
void generatePolygons(PolygonGenerator& generator);
