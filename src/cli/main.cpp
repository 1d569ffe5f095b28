#include "app/platform.hpp"
#include "cli/batch.hpp"

#include <csignal>

int main(int argc, char** argv)
{
    // A write beyond the file-size limit then fails with an error instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    installInterruptHandlers();
    return runBatch(argc, argv);
}
