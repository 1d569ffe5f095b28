#include "app/pipeline.hpp"
