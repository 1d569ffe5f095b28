#include "app/platform.hpp"
