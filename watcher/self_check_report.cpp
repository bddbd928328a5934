/*
 * Judges a self-check run. It finds the first record of self-check scope and compares its
 * counters, handle table and per-handle values with the fixed outcome of the fixture script. It
 * also maps the capture region of that record's pid to confirm that the marker chunk arrived. Both
 * verdict lines are printed, and the status is 0 only when both checks pass.
 */
#include "self_check_report.h"

#include "region_mapping.h"

#include "zolt/performance.h"

namespace zolt::linux_platform {

using namespace zolt::host;

namespace {

// One slot of the script's table: all four are closed at the end.
bool closedSlot(const Record& r, unsigned index)
{
    // A slot counts only when it is present and its handle is closed.
    return r.present[index] && r.handles[index].closed != 0;
}

} // namespace

bool selfCheckRecordMatches(const Record& r)
{
    // The script's totals: ten writes of 1176 frames, 415 taken, three
    // errors and one result above the request.
    const bool header = r.c[pcmCalls] == 10 && r.c[pcmRequested] == 1176 && r.c[pcmAccepted] == 415
        && r.c[pcmErrors] == 3 && r.c[pcmInvalidReturns] == 1 && r.c[pcmMaxFrames] == 128 && r.c[pcmUnresolved] == 0
        && r.b[0] == 9 && r.b[1] == 1 && r.b[2] == 0 && r.priorUnresolved == 0;
    // Four handles must have been issued, with exactly one open failure and no dropped,
    // conflicting or untracked traffic.
    const bool table = r.issued == 4 && r.dropped == 0 && r.untrackedWrites == 0 && r.untrackedConfig == 0
        && r.conflicts == 0 && r.openFailures == 1 && r.missingSymbols == 0;
    bool slots = true;
    // All four slots must be present and closed.
    for (unsigned i = 0; i < 4; ++i)
        slots = slots && closedSlot(r, i);
    if (!header || !table || !slots)
        return false;
    const HandleRecord* h = r.handles;
    // The per-handle call counts, 7 + 1 + 0 + 2, add up to the ten PCM calls checked in the
    // header.
    return h[0].metrics.calls == 7 && h[0].configFailed == 1 && h[1].metrics.calls == 1 && h[1].blocks24 == 1
        && h[2].stream == 1 && h[2].metrics.calls == 0 && h[3].configs == 2 && h[3].metrics.calls == 2;
}

bool performanceCaptureProbe(const std::string& runDirectory, std::uint32_t pid)
{
    // The region is mapped writable because popping a chunk changes the queue.
    MappedRegion region(regionFilePath(runDirectory, "capture", pid), captureRegionBytes, true);
    PerformanceCapture* capture = region.at<PerformanceCapture>(0);
    // A missing or unmappable file gives a null capture and fails here. So does a region that is
    // not ready, belongs to another pid, or has not ended.
    if (!capture || capture->magic.load() != captureMagic || capture->ready.load() == 0 || capture->pid.load() != pid
        || capture->ended.load() == 0)
        return false;
    PerformanceChunk chunk;
    // The pop consumes the oldest chunk, so a second probe of the same region would see the next
    // chunk.
    if (!capture->queue.pop(chunk))
        return false;
    bool marker = chunk.kind == selfCheckMarkerKind && chunk.take == selfCheckMarkerTake
        && chunk.frames == selfCheckMarkerFrames;
    // The samples must equal the marker values exactly, as floats.
    for (unsigned i = 0; i < std::size(selfCheckMarkerSamples); ++i)
        marker = marker && chunk.audio[i] == selfCheckMarkerSamples[i];
    return marker;
}

int selfCheckReport(const std::string& runDirectory, std::FILE* out)
{
    // Only the first self-check record is judged; the loop returns on it.
    for (const Record& r : records(runDirectory)) {
        if (r.scope != scopeSelfCheck)
            continue;
        print(r, out);
        const bool matches = selfCheckRecordMatches(r);
        const bool probe = performanceCaptureProbe(runDirectory, r.pid);
        std::fprintf(out, "shared_capture_protocol=%s\n", probe ? "PASS" : "FAIL");
        std::fprintf(out, "native_ram_selfcheck=%s\n", matches && probe ? "PASS" : "FAIL");
        return matches && probe ? 0 : 3;
    }
    // Without any self-check record the verdict is MISSING, with status 3.
    std::fprintf(out, "native_ram_selfcheck=MISSING\n");
    return 3;
}

} // namespace zolt::linux_platform
