#include "mesh/obj_writer.hpp"
