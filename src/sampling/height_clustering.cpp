#include "sampling/height_clustering.hpp"
