#include "app/settings.hpp"
