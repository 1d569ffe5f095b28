#pragma once

// A folder that stands on no floor.
#include "cloud/grid.hpp"
