// The process's takeover: its view (made in host mode by the library's
// start-up), the worker thread, and the calls the interposers forward to.
#include "native_view.h"
#include "native_view_calls.h"
#include "native_view_process.h"
#include "native_view_state.h"

#include <pthread.h>
#include <sys/mman.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <new>

namespace zolt::native_view {

namespace {

// Constant-initialised: the interposers may run before any constructor.
constinit Takeover process{Driver{&cIoctl, &cRead, &cClose, &cMap, &cUnmap}};

// Thread entry for pthread_create: recovers the Takeover passed as the opaque argument and runs
// the worker loop on it, returning only after `stopping` is set.
void* runWorker(void* takeover)
{
    workerLoop(*static_cast<Takeover*>(takeover));
    return nullptr;
}

// Detached, SCHED_OTHER at priority 0, and with every signal blocked so the
// host's process-directed signals always land on the host's own threads.
bool startWorker(Takeover& takeover)
{
    pthread_attr_t attributes;
    if (::pthread_attr_init(&attributes) != 0)
        return false;
    // SCHED_OTHER accepts only priority 0, and PTHREAD_EXPLICIT_SCHED makes these attribute values
    // apply instead of the creating thread's own policy and priority.
    sched_param priority{};
    priority.sched_priority = 0;
    bool ready = ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) == 0 &&
                 ::pthread_attr_setinheritsched(&attributes, PTHREAD_EXPLICIT_SCHED) == 0 &&
                 ::pthread_attr_setschedpolicy(&attributes, SCHED_OTHER) == 0 &&
                 ::pthread_attr_setschedparam(&attributes, &priority) == 0;
    if (ready) {
        sigset_t all, previous;
        // A new thread inherits its creator's signal mask, so blocking every signal just around
        // pthread_create gives the worker a fully blocked mask while the caller gets its previous
        // mask back right after.
        sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &previous);
        pthread_t thread;
        ready = ::pthread_create(&thread, &attributes, runWorker, &takeover) == 0;
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
    ::pthread_attr_destroy(&attributes);
    // If any attribute call or pthread_create fails, no worker runs and false is returned.
    return ready;
}

} // namespace

Takeover& processTakeover()
{
    return process;
}

void workerLoop(Takeover& takeover)
{
    // The stop flag is read once per pass, so ending can take up to one sleep plus one refresh.
    while (!takeover.stopping.load()) {
        // periodNs becomes tv_nsec, so it has to stay below one second; the default of 100,000,000
        // gives about ten passes a second.
        timespec period{0, takeover.periodNs};
        ::nanosleep(&period, nullptr);
        ViewLock lock(takeover);
        View* view = takeover.view.load(std::memory_order_acquire);
        // Nothing is drawn until a view is published and follows a descriptor (fd starts at -1).
        if (view && view->fd >= 0)
            refresh(*view);
    }
}

void initialize(host::PerformanceState* state, Stats* stats, host::PerformanceCapture* capture,
                const WavetableBank* bank, const GranularBank* granular)
{
    Takeover& takeover = processTakeover();
    // Without a performance state nothing is made, and once a view has been published a later call
    // returns without effect.
    if (!state || takeover.view.load())
        return;
    resolveCalls();
    // The View is constructed by placement new in its own anonymous mapping.
    void* memory = ::mmap(nullptr, sizeof(View), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        state->uiFault.store(NoViewRecord);
        return;
    }
    auto* view = new (memory) View();
    resetView(*view, state, stats, capture, bank, granular, &takeover.driver);
    // The release store publishes the view only after resetView has filled it, pairing with the
    // acquire loads in workerLoop and processHasView.
    takeover.view.store(view, std::memory_order_release);
    // If the worker cannot start, the view stays published but is marked blocked under the mutex,
    // so it never comes back, and NoWorker (2) is recorded.
    if (!startWorker(takeover)) {
        ViewLock lock(takeover);
        view->blocked = true;
        state->uiFault.store(NoWorker);
    }
}

bool processHasView()
{
    return process.view.load(std::memory_order_acquire) != nullptr;
}

int forward(int fd, unsigned long request, void* arg)
{
    return forward(processTakeover(), fd, request, arg);
}

ssize_t readForward(int fd, void* buffer, std::size_t bytes)
{
    return readForward(processTakeover(), fd, buffer, bytes);
}

ssize_t readCheckForward(int fd, void* buffer, std::size_t bytes, std::size_t bufferBytes)
{
    // Variant for __read_chk: the checked read runs first, then its result gets the same
    // bookkeeping as a plain forwarded read.
    const ssize_t result = cReadCheck(fd, buffer, bytes, bufferBytes);
    followRead(processTakeover(), fd, buffer, result);
    return result;
}

int closeForward(int fd)
{
    return closeForward(processTakeover(), fd);
}

} // namespace zolt::native_view
