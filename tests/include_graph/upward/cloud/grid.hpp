#pragma once

// A record that reaches up to the run above it: the arrow the floors forbid.
#include "app/run.hpp"
