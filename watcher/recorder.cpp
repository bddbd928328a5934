/*
 * Writes one take at a time to a ".part" file, with a background writer thread. prepare creates
 * the file with a placeholder header and starts write(); begin moves Armed to Recording; capture
 * pushes audio into buffer_; finish or abort ends the buffer. The thread then drains the buffer,
 * applies the fade, rewrites the header and publishes the file. state_, error_ and writerFailed_
 * are atomics shared by the caller and the thread. State goes Armed, Recording, Finishing, then
 * Ready or Failed. wait must be called before the outcome is read, and the destructor finishes and
 * joins.
 */
#include "recorder.h"

#include "folder_access.h"

#include "zolt/wav_format.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <vector>

namespace zolt {

namespace {

constexpr auto idlePoll = std::chrono::milliseconds(1);
constexpr char partSuffix[] = ".part";

// Retries on EINTR; end of file or any other error before count bytes gives false.
bool readAt(int fd, unsigned char* bytes, std::size_t count, off_t offset)
{
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(fd, bytes + done, count - done, offset + static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// Little-endian signed 16-bit sample.
std::int16_t loadSample(const unsigned char* p) { return static_cast<std::int16_t>(p[0] | (p[1] << 8)); }

void storeSample(unsigned char* p, std::int16_t v)
{
    const auto u = static_cast<std::uint16_t>(v);
    p[0] = static_cast<unsigned char>(u);
    p[1] = static_cast<unsigned char>(u >> 8);
}

} // namespace

Recorder::~Recorder()
{
    finish();
    wait();
}

void Recorder::fail(CaptureError error)
{
    if (file_)
        file_->discard();
    error_.store(error);
    state_.store(State::Failed);
}

bool Recorder::prepare(const std::string& finalPath, std::uint32_t limit, bool fade)
{
    const State now = state_.load();
    if (now == State::Armed || now == State::Recording || now == State::Finishing)
        return false;
    // Joins any previous writer first, because assigning to a still-joinable std::thread would
    // call std::terminate.
    wait();
    buffer_.clear();
    error_.store(CaptureError::None);
    writerFailed_.store(false);
    file_.reset();

    // The folder itself must not be a link; the name must be new, and so
    // must its ".part" name (a part left by a failed take stays untouched).
    const char* name = nullptr;
    const linux_platform::Descriptor folder(openPathFolder(finalPath.c_str(), &name, O_NOFOLLOW));
    const int folderFd = folder.fd; // AT_FDCWD for a bare name
    // An existing final name or ".part" name fails with FileOpen, so nothing already on the card
    // is touched.
    if (folderFd == -1 || linux_platform::nameTaken(folderFd, name) ||
        linux_platform::nameTaken(folderFd, (std::string(name) + partSuffix).c_str())) {
        fail(CaptureError::FileOpen);
        return false;
    }
    file_ = std::make_unique<PartFile>(*calls_);
    if (!file_->create(folderFd, name, 0600)) {
        fail(CaptureError::FileOpen);
        return false;
    }
    // A zero-frame header reserves the space; finalizeFile rewrites it with the real count.
    const auto placeholder = wavHeader(0);
    if (!file_->write(placeholder.data(), placeholder.size())) {
        fail(CaptureError::FileWrite);
        return false;
    }
    buffer_.reset(limit);
    fade_ = fade;
    state_.store(State::Armed);
    try {
        // If the thread cannot start, fail discards the new ".part" file.
        writer_ = std::thread(&Recorder::write, this);
    } catch (const std::system_error&) {
        fail(CaptureError::FileOpen);
        return false;
    }
    return true;
}

void Recorder::begin()
{
    State armed = State::Armed;
    // Does nothing unless Armed, for example after a failed prepare.
    if (state_.compare_exchange_strong(armed, State::Recording))
        buffer_.begin();
}

bool Recorder::capture(const float* samples, std::uint32_t frames)
{
    if (state_.load() != State::Recording)
        return false;
    // A write error in the thread becomes a buffer failure here, and this and every later push is
    // refused.
    if (writerFailed_.load()) {
        buffer_.fail(CaptureError::FileWrite);
        return false;
    }
    return buffer_.push(samples, frames);
}

void Recorder::finish()
{
    const State now = state_.load();
    if (now == State::Armed || now == State::Recording)
        buffer_.finish();
}

void Recorder::wait()
{
    if (writer_.joinable())
        writer_.join();
}

// Fails the buffer, then joins, so the writer drains, ends Failed, and keeps or discards the file
// by its verdict.
void Recorder::abort(CaptureError error)
{
    buffer_.fail(error);
    wait();
}

void Recorder::write()
{
    CaptureError writeError = CaptureError::None;
    std::uint32_t written = 0;
    CaptureBuffer::Chunk chunk;
    float scaled[2 * CaptureBuffer::blockFrames];
    unsigned char bytes[CaptureBuffer::blockFrames * wavBytesPerFrame];
    for (;;) {
        // Finished is read before the queue: a chunk pushed before the
        // finish is then always seen.
        const bool last = buffer_.finished();
        if (!buffer_.pop(chunk)) {
            if (last)
                break;
            std::this_thread::sleep_for(idlePoll);
            continue;
        }
        // After a write error, chunks are still popped until the finish, but they are no longer
        // written.
        if (writeError != CaptureError::None)
            continue;
        const std::uint32_t frames = std::min(chunk.frames, CaptureBuffer::blockFrames);
        for (std::uint32_t f = 0; f < frames; ++f) {
            // Fade-in ramps linearly over fadeFrames frames; with fadeFrames = 4, frames 0 to 3
            // get 0, 0.25, 0.5 and 0.75.
            const float gain =
                fade_ ? std::min(static_cast<float>(written + f) / static_cast<float>(fadeFrames), 1.0f) : 1.0f;
            scaled[2 * f] = gain * chunk.audio[2 * f];
            scaled[2 * f + 1] = gain * chunk.audio[2 * f + 1];
        }
        encodeWavFrames(scaled, frames, bytes);
        if (!file_->write(bytes, frames * wavBytesPerFrame)) {
            writerFailed_.store(true);
            writeError = CaptureError::FileWrite;
        } else {
            written += frames;
        }
    }
    state_.store(State::Finishing);

    // A write error outranks the buffer's error; a clean take with zero frames becomes NoAudio.
    CaptureError verdict = writeError != CaptureError::None ? writeError : buffer_.error();
    if (verdict == CaptureError::None && written == 0)
        verdict = CaptureError::NoAudio;
    if (verdict == CaptureError::None && !finalizeFile(written))
        verdict = CaptureError::Finalize;
    // NoReplace means a file that appeared under the final name meanwhile is never overwritten.
    if (verdict == CaptureError::None && !file_->publish(Publish::NoReplace, true))
        verdict = CaptureError::Publish;
    if (verdict == CaptureError::None) {
        error_.store(CaptureError::None);
        state_.store(State::Ready);
        return;
    }
    // A take with nothing in it leaves nothing behind; any other failure
    // keeps its ".part" file on the card.
    if (verdict == CaptureError::NoAudio)
        file_->discard();
    else
        file_->abandon();
    error_.store(verdict);
    state_.store(State::Failed);
}

// Fades out the last min(frames, fadeFrames) frames in place, then writes the true header and
// syncs.
bool Recorder::finalizeFile(std::uint32_t frames)
{
    const int fd = file_->fd();
    const std::uint32_t count = fade_ ? std::min(frames, fadeFrames) : 0;
    if (count > 0) {
        std::vector<unsigned char> tail(static_cast<std::size_t>(count) * wavBytesPerFrame);
        // The offset skips the header and all frames before the fade; each frame is
        // wavBytesPerFrame bytes.
        const off_t offset = static_cast<off_t>(wavHeaderBytes) + static_cast<off_t>(frames - count) * wavBytesPerFrame;
        if (!readAt(fd, tail.data(), tail.size(), offset))
            return false;
        for (std::uint32_t k = 0; k < count; ++k) {
            for (unsigned c = 0; c < 2; ++c) {
                // The offset (2k + c) * 2 is two channels of two bytes each per frame.
                unsigned char* p = &tail[(2 * k + c) * 2];
                // Rounds toward zero; a single frame becomes silent.
                const std::int32_t scaled =
                    count == 1 ? 0
                               : static_cast<std::int32_t>(loadSample(p)) * static_cast<std::int32_t>(count - 1 - k) /
                                     static_cast<std::int32_t>(count - 1);
                storeSample(p, static_cast<std::int16_t>(scaled));
            }
        }
        // Seeks back because the file position sits at the end after the last write.
        if (::lseek(fd, offset, SEEK_SET) != offset || !file_->write(tail.data(), tail.size()))
            return false;
    }
    const auto header = wavHeader(frames);
    return ::lseek(fd, 0, SEEK_SET) == 0 && file_->write(header.data(), header.size()) && calls_->fsync(fd) == 0;
}

} // namespace zolt
