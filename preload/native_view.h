// The display takeover: the synth borrows the host's CRTC to show its own
// 320 x 240 screen while the user asks for it, and gives it back before the
// host changes or tears down the display configuration. The host is never
// told: the library follows the host's DRM traffic through the C library's
// ioctl, read and close, which it interposes.
//
// Every function here returns exactly what the real call returned and leaves
// errno as the real call left it.
#pragma once

#include "zolt/granular_bank.h"
#include "zolt/native_observer.h"
#include "zolt/performance.h"
#include "zolt/wavetable_bank.h"

#include <sys/types.h>

#include <cstddef>

namespace zolt::native_view {

// Looks the C library's ioctl, read, __read_chk and close up once (each is
// also looked up at its first use, from any thread; repeating the look-up
// is harmless). The library's constructor calls it first of all.
void resolveCalls();

// Called once by the library's start-up as its last step, in host mode:
// makes the view (in its own anonymous mapping) and starts the display
// worker, the library's one thread. Faults go to `state->uiFault`.
void initialize(host::PerformanceState* state, Stats* stats, host::PerformanceCapture* capture,
                const WavetableBank* bank, const GranularBank* granular);

// The interposed calls over the process's view. A missing C library
// function gives -1 with errno ENOSYS.
int forward(int fd, unsigned long request, void* arg);
ssize_t readForward(int fd, void* buffer, std::size_t bytes);
ssize_t readCheckForward(int fd, void* buffer, std::size_t bytes, std::size_t bufferBytes);
int closeForward(int fd);
// The same calls straight to the C library, for a child the host forked
// (it never acts for its parent's display).
int passIoctl(int fd, unsigned long request, void* arg);
ssize_t passRead(int fd, void* buffer, std::size_t bytes);
ssize_t passReadCheck(int fd, void* buffer, std::size_t bytes, std::size_t bufferBytes);
int passClose(int fd);

// The built-in self-check over a fake driver: 0 when every scenario passed,
// otherwise the number of failed expectations; 98 when the process already
// has a real view.
int selftest();

} // namespace zolt::native_view
