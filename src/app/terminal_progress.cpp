/*
 * Draws one status line on a stream and rewrites it in place. startInput sets the name, startStage
 * shows the stage at 0%, the callback from progressOf redraws it as work advances, and clearLine
 * wipes it.
 */
#include "app/terminal_progress.hpp"

#include <unistd.h>

namespace
{

constexpr auto kRedrawInterval = std::chrono::milliseconds(200);

void draw(TerminalProgress& line, int percent)
{
    // \x1b[K erases what a longer earlier line left on the right.
    std::fprintf(line.stream, "\rProcessing %s ... %s %d%%\x1b[K", line.name.c_str(),
                 line.stage.c_str(), percent);
    std::fflush(line.stream);
    line.shownPercent = percent;
    line.lastDraw = std::chrono::steady_clock::now();
}

void update(void* user, double fraction)
{
    TerminalProgress& line = *static_cast<TerminalProgress*>(user);
    int percent = static_cast<int>(fraction * 100.0);
    percent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
    if (percent == line.shownPercent)
        return;
    // The skipped percentage is not stored, so a call after the interval still draws the current
    // one.
    if (std::chrono::steady_clock::now() - line.lastDraw < kRedrawInterval)
        return;
    draw(line, percent);
}

} // namespace

bool standardErrorIsTerminal()
{
    return ::isatty(STDERR_FILENO) == 1;
}

void startInput(TerminalProgress& line, std::string_view name)
{
    line.name = std::string(name);
    line.stage.clear();
    line.shownPercent = -1;
    line.lastDraw = {};
}

void startStage(TerminalProgress& line, std::string_view stage)
{
    line.stage = std::string(stage);
    // Drawn directly, past the interval check in update, so even a short stage shows.
    draw(line, 0);
}

Progress progressOf(TerminalProgress& line)
{
    // Holds the address of line, which must outlive the returned Progress.
    return Progress{update, &line};
}

void clearLine(TerminalProgress& line)
{
    std::fputs("\r\x1b[K", line.stream);
    std::fflush(line.stream);
}
