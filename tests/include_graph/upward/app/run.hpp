#pragma once

#include "cloud/grid.hpp"
