#include "cloud/point_cloud.hpp"
