#pragma once

#include "app/file_job.hpp"

#include <string>
#include <vector>

// The inputs that `input` stands for, appended to `jobs` (output paths still empty): the file
// itself, the input files directly inside a directory, or those a name prefix matches. A name
// whose extension is an input format's (.las, .txt, ...) stands only for that file. With
// `asPrefix` the text is always a prefix (WorkingDir). Returns an error message when it stands
// for nothing, or an empty string.
std::string collectInputs(const std::string& input, bool asPrefix, std::vector<FileJob>& jobs);
