#include "sampling/boundary_samples.hpp"
