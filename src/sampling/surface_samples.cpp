#include "sampling/surface_samples.hpp"

void sampleHeightField(MeshingContext& context, double relativeDistance, double relativeZ,
                       int acceptNumber)
{
    context.acceptNumber = acceptNumber;
    context.clusterDistance = context.gridLength * relativeDistance;
    context.clusterHeight = context.gridLength * relativeZ;
}

int depthFor(int m)
{
    int bits = 0;
    while (m > 0)
    {
        ++bits;
        m >>= 1;
    }
    return bits;
}
