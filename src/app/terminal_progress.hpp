#pragma once

#include "progress/progress.hpp"

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

// The live line of the input being processed: "Processing name ... stage 42%", redrawn in place
// with a carriage return at most a few times a second. Only used when standard error is a
// terminal; otherwise the run prints the plain progress lines.
struct TerminalProgress
{
    std::FILE* stream = stderr;
    std::string name;  // the input as the progress line names it
    std::string stage; // the stage running now
    int shownPercent = -1;
    std::chrono::steady_clock::time_point lastDraw{};
};

// Whether standard error is a terminal.
bool standardErrorIsTerminal();

// Starts the live line of `name`.
void startInput(TerminalProgress& line, std::string_view name);

// Names the stage now running and draws it at 0 %.
void startStage(TerminalProgress& line, std::string_view stage);

// A Progress that redraws `line`.
Progress progressOf(TerminalProgress& line);

// Erases the live line, leaving the cursor at the start of the empty line.
void clearLine(TerminalProgress& line);
