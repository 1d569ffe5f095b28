#include "cloud/meshing_context.hpp"
