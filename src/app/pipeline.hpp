#pragma once

#include "app/settings.hpp"
#include "mesh/mesh.hpp"

#include <string>
