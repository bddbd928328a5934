// A library whose constructor calls read, __read_chk, ioctl and close on
// descriptors that are not the display device, as any library the host
// loads may do before the synth's library has started (its constructor runs
// first when it comes after the synth's library in LD_PRELOAD). Each call's
// result and errno (preset to 77) is printed as one line; main can repeat
// the same calls through zolt_early_calls. Test code only.
#include <drm/drm.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" ssize_t __read_chk(int fd, void* buffer, size_t bytes, size_t bufferBytes);

namespace {

void line(const char* when, const char* what, long result, int error)
{
    dprintf(1, "%s %s result=%ld errno=%d\n", when, what, result, error);
}

} // namespace

extern "C" __attribute__((visibility("default"))) void zolt_early_calls(const char* when)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0 || ::write(pipeFds[1], "hello", 5) != 5) {
        dprintf(1, "%s no pipe\n", when);
        return;
    }
    char buffer[16] = {};
    long r;
    errno = 77;
    r = ::read(pipeFds[0], buffer, 2);
    line(when, "read-pipe", r, errno);
    dprintf(1, "%s read-data %.2s\n", when, buffer);
    errno = 77;
    r = __read_chk(pipeFds[0], buffer, 1, sizeof buffer);
    line(when, "read-chk-pipe", r, errno);
    errno = 77;
    r = ::read(-1, buffer, sizeof buffer);
    line(when, "read-bad", r, errno);
    const int root = ::open("/", O_RDONLY | O_CLOEXEC);
    errno = 77;
    r = ::read(root, buffer, sizeof buffer);
    line(when, "read-directory", r, errno);
    int available = -1;
    errno = 77;
    r = ::ioctl(pipeFds[0], FIONREAD, &available);
    line(when, "ioctl-fionread", r, errno);
    dprintf(1, "%s fionread %d\n", when, available);
    drm_version version{};
    errno = 77;
    r = ::ioctl(pipeFds[0], DRM_IOCTL_VERSION, &version);
    line(when, "ioctl-drm-on-pipe", r, errno);
    drm_mode_crtc crtc{};
    errno = 77;
    r = ::ioctl(-1, DRM_IOCTL_MODE_SETCRTC, &crtc);
    line(when, "ioctl-drm-bad", r, errno);
    errno = 77;
    r = ::ioctl(-1, FIONREAD, &available);
    line(when, "ioctl-bad", r, errno);
    errno = 77;
    r = ::close(pipeFds[0]);
    line(when, "close-pipe", r, errno);
    errno = 77;
    r = ::close(pipeFds[0]);
    line(when, "close-again", r, errno);
    errno = 77;
    r = ::close(-5);
    line(when, "close-bad", r, errno);
    ::close(pipeFds[1]);
    ::close(root);
}

__attribute__((constructor)) static void callEarly()
{
    // Whether the synth's library had started: its observer file exists then.
    const char* dir = std::getenv("ZOLT_NATIVE_DIR");
    char path[512];
    std::snprintf(path, sizeof path, "%s/observer-%d.bin", dir ? dir : "", static_cast<int>(::getpid()));
    dprintf(1, "constructor library-started=%s\n", ::access(path, F_OK) == 0 ? "yes" : "no");
    zolt_early_calls("constructor");
}
