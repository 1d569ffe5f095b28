/*
 * Joins a name to tests/data under the configured source folder and returns the path only when
 * something exists there.
 */
#include "support/test_data.hpp"

#include <stdexcept>
#include <system_error>

std::filesystem::path testData(const std::filesystem::path& relative)
{
    const std::filesystem::path path =
        std::filesystem::path(HALVANE_SOURCE_DIR) / "tests" / "data" / relative;
    // With an error code, a failed lookup also ends in the runtime_error below, not in a
    // filesystem_error.
    std::error_code error;
    if (!std::filesystem::exists(path, error))
        throw std::runtime_error("the test data " + path.string() + " is missing");
    return path;
}
