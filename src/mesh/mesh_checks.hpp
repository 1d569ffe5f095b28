#pragma once

#include "mesh/mesh.hpp"

#include <cstddef>
#include <optional>

// A mesh without any face. The writers still write it (every format allows it), but most viewers
// refuse to open such a file, so the driver warns.
bool hasNoFaces(const Mesh& mesh);

// The index of the first vertex with a coordinate that is not a finite number, if any. Such a
// vertex cannot be stored in the binary formats' bounds and shifts.
std::optional<std::size_t> firstNonFiniteVertex(const Mesh& mesh);
