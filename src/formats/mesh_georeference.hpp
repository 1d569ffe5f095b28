#pragma once

#include "cloud/coordinate_system.hpp"

// Where a mesh output stands on the map beyond the offset subtracted from its vertices, for the
// formats that record it in the file (GLB).
struct MeshGeoreference
{
    CoordinateSystem crs;        // named in the file when known
    bool glbTranslation = false; // a GLB also gives its mesh node the offset as its translation
};
