#include "support/scene_files.hpp"
