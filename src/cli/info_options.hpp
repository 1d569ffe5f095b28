#pragma once

#include <string>
#include <vector>

// The options of `halvane info`: what each input file holds, without meshing it.
struct InfoOptions
{
    bool requested = false;          // the command line names the info command
    std::vector<std::string> inputs; // the files, in the order given
    bool json = false;               // --json: one JSON array instead of the text blocks
};
