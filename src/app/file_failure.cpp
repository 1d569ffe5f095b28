/*
 * Runs a piece of work and turns what it throws into a status and a message, so that one input's
 * failure becomes data in its report. One function does the mapping; another applies it to an
 * input's report and tells the caller whether to go on.
 */
#include "app/file_failure.hpp"

#include "io/errors.hpp"

#include <exception>
#include <new>

std::string located(const std::string& file, long line, const std::string& reason)
{
    if (file.empty())
        return reason;
    // A line of 0 or less means that no line is known.
    return line > 0 ? file + ":" + std::to_string(line) + ": " + reason : file + ": " + reason;
}

FileFailure guardWork(const std::string& subject, const std::function<void()>& work)
{
    FileFailure failure;
    try
    {
        work();
    }
    catch (const InputError& error)
    {
        failure.status = InputStatus::Refused;
        failure.message =
            located(error.file.empty() ? subject : error.file, error.line, error.reason);
    }
    catch (const ConfigError& error)
    {
        failure.status = InputStatus::Refused;
        failure.message = located(error.file, 0, error.key + " " + error.reason);
    }
    catch (const OutputError& error)
    {
        failure.status = InputStatus::Failed;
        failure.message = located(error.file, 0, error.reason);
    }
    catch (const std::bad_alloc&)
    {
        // This handler must stay ahead of the std::exception one, which is a base of bad_alloc and
        // would otherwise take it and leave outOfMemory unset.
        failure.status = InputStatus::Failed;
        failure.message = located(subject, 0, "out of memory; the run stops here");
        failure.outOfMemory = true;
    }
    catch (const std::exception& error)
    {
        failure.status = InputStatus::Failed;
        failure.message = located(subject, 0, error.what());
    }
    return failure;
}

bool guardFile(InputReport& report, bool& outOfMemory, const std::function<void()>& work)
{
    FileFailure failure = guardWork(report.input, work);
    // On success the report and the flag stay as they were.
    if (failure.status == InputStatus::Ok)
        return true;
    report.status = failure.status;
    report.message = std::move(failure.message);
    // The flag is only ever raised here, so one set by an earlier input survives a later ordinary
    // failure.
    outOfMemory = outOfMemory || failure.outOfMemory;
    return false;
}
