// The library's one constructor, run by the dynamic loader before the host's
// main. It decides whether to be active at all; every check that fails
// leaves the library passive (every interposer then only forwards and
// counts), and it never reports on any stream: its only reports are the
// region fields.
#include "observer_instance.h"
#include "observer_start.h"
#include "run_scope.h"

#include "host_configuration.h"
#include "native_view.h"

#include "zolt/run_directory.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace zolt::host {

namespace {

void* nextDefinition(const char* name)
{
    return ::dlsym(RTLD_NEXT, name);
}

// A child the host forks must never act for its parent.
void markForkedChild()
{
    observerLibrary().forkedChild.store(true, std::memory_order_relaxed);
}

void start(ObserverLibrary& lib)
{
    lib.banks.pointers[0] = builtinWavetable();
    lib.constructorFactory = builtinWavetable();

    resolveRealFunctions(lib.real, nextDefinition);
    if (!lib.real.pcmWritei)
        return;
    lib.observer.writer.store(lib.real.pcmWritei, std::memory_order_release);

    if (::getauxval(AT_SECURE) != 0)
        return;
    const char* runDirectory = std::getenv("ZOLT_NATIVE_DIR");
    if (!validRunDirectory(runDirectory))
        return;
    char executable[512];
    if (!readExecutable(executable, sizeof executable))
        return;
    const Scope scope = executableScope(runDirectory, executable);
    if (scope == Scope::Passive)
        return;

    PerformanceConfig config;
    if (scope == Scope::Host && !readHostConfiguration(runDirectory, config))
        return;
    if (::pthread_atfork(nullptr, nullptr, markForkedChild) != 0)
        return;
    lib.scope = scope;
    if (!startObserver(lib, runDirectory, static_cast<unsigned>(::getpid()), config))
        lib.scope = Scope::Passive;
}

} // namespace

} // namespace zolt::host

__attribute__((constructor)) static void initialize()
{
    const int savedErrno = errno;
    // The C library calls the display takeover interposes, resolved before
    // anything else (they are also resolved at their first use).
    zolt::native_view::resolveCalls();
    zolt::host::start(zolt::host::observerLibrary());
    errno = savedErrno;
}
