// Feeds arbitrary bytes to the configuration reader and its checks.
#include "app/run_options.hpp"
#include "app/settings.hpp"
#include "io/errors.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Settings settings;
    // Stands outside the try block: malformed text must not make the reader throw, and only
    // runOptionsOf may refuse.
    readConfigText(settings, std::string(reinterpret_cast<const char*>(data), size));
    RunOptions runOptions;
    try
    {
        runOptions = runOptionsOf(settings);
    }
    catch (const ConfigError&)
    {
        return 0;
    }
    // Written as a negation so that NaN fails too; infinity is greater than zero and needs the
    // second test.
    if (!(runOptions.GridLength > 0.0) || !std::isfinite(runOptions.GridLength) ||
        runOptions.AcceptNumber < 1)
        std::abort();
    return 0;
}
