#pragma once

#include "app/run_report.hpp"

#include <functional>
#include <string>

// Every expected failure of the work on one input, and how it ends: the same mapping for a file
// of the batch, a tile's task and a tile command.

// "file:line: reason", or "file: reason" without a line, or the reason alone without a file.
std::string located(const std::string& file, long line, const std::string& reason);

// What the work on one input came to when it threw.
struct FileFailure
{
    InputStatus status = InputStatus::Ok; // Ok: it completed
    std::string message;                  // names the file, and the line where one is given
    bool outOfMemory = false;             // memory ran out: the run ends
};

// Runs `work` and maps what it throws: an InputError or a ConfigError is a refusal; an OutputError
// or any other std::exception a failure; memory exhaustion a failure that ends the run. The
// message names the error's file, or `subject` when the error names none (an InputError without a
// file, memory exhaustion, another exception). A ConfigError reads "file: Key reason".
FileFailure guardWork(const std::string& subject, const std::function<void()>& work);

// guardWork for the processing of the input `report.input`, recording the failure's status and
// message in `report` and setting `outOfMemory` when memory ran out. Returns whether `work`
// completed.
bool guardFile(InputReport& report, bool& outOfMemory, const std::function<void()>& work);
