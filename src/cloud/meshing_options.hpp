#pragma once

#include <cstdint>

// The parameters of the meshing stages for one file, in world units where they are lengths.
// The driver fills it from the settings; the stages only read it.
struct MeshingOptions
{
    std::int32_t acceptNumber = 4; // members a cluster needs to give a surface sample
    double clusterDistance = 0.0;  // GridLength * RelativeDistance
    double clusterHeight = 0.0;    // GridLength * RelativeZ
    double weight = 1.0;           // scale of the wall rows of a QEF
    double errorTolerance = 1.0;   // a cell merges while its QEF error is below its square
    double singularTolerance = 0.15;
    bool topologyTest = true; // whether a merge must keep the children's structure
    // How far a wall's trace moves from the outermost points of its high layer towards the low
    // end (at most halfway to it) before it is placed on its edge: the repair on fine grids, as
    // the true edge of a roof lies beyond its outermost points; 0 keeps the trace through them.
    double wallMargin = 0.0;
};
