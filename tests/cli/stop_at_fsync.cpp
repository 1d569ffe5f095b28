// Preloaded into the tool by the interruption test: every fsync first stops the process
// (SIGSTOP), so that the test can signal it at a known point of writing an OBJ, with the
// complete temporary file on disk and the rename still to come.
#include <dlfcn.h>
#include <signal.h>

extern "C" int fsync(int fd)
{
    using Fsync = int (*)(int);
    static const Fsync kNext = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
    ::raise(SIGSTOP);
    return kNext(fd);
}
