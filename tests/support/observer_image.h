// A synthetic observer-N.bin made the way the library makes it (the region's
// own records constructed in a 12288-byte image), for tests that play the
// library's part: a live host record, a fault, a torn slot, the self-check
// run's record. Test code only.
#pragma once

#include "zolt/native_observer.h"
#include "zolt/primary_stream.h"

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <new>
#include <string>

namespace zolt::test {

class ObserverImage {
public:
    ObserverImage(std::uint32_t pid, std::uint32_t scope, bool mixer = true, bool display = true)
    {
        table_ = new (bytes_ + host::handleObserverOffset) host::HandleObserver();
        if (mixer)
            mixer_ = new (bytes_ + host::bassTrialStatsOffset) host::BassTrialStats();
        seq_ = new (bytes_ + host::seqStatsOffset) host::SeqStats();
        performance_ = new (bytes_ + host::performanceStateOffset) host::PerformanceState();
        if (display)
            new (bytes_ + host::displayStatsOffset) native_view::Stats();
        table_->header.pid.store(pid);
        table_->header.scope.store(scope);
        table_->header.ready.store(1);
    }
    ObserverImage(const ObserverImage& other)
    {
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        rebind();
    }
    ObserverImage& operator=(const ObserverImage&) = delete;

    host::HandleObserver& table() { return *table_; }
    host::NativeObserver& header() { return table_->header; }
    host::BassTrialStats& mixer() { return *mixer_; }
    host::SeqStats& seq() { return *seq_; }
    host::PerformanceState& performance() { return *performance_; }
    const unsigned char* data() const { return bytes_; }
    unsigned char* data() { return bytes_; }

    // A new ready slot with `identity`, configured with `config` (or left
    // unconfigured when null), and `writes` writes of `frames` frames.
    host::HandleSlot& addSlot(const host::SlotIdentity& identity, const host::HandleConfig* config,
                              std::uint64_t writes = 0, std::uint64_t frames = 128)
    {
        host::HandleSlot* slot = host::createSlot(*table_, identity);
        if (config)
            host::configureSlot(*table_, *slot, config);
        slot->metrics.calls.store(writes);
        slot->metrics.requested.store(writes * frames);
        slot->metrics.accepted.store(writes * frames);
        slot->metrics.maxFrames.store(writes ? frames : 0);
        (frames == 128 ? slot->blocks128 : frames == 24 ? slot->blocks24 : slot->otherBlocks).store(writes);
        return *slot;
    }

    // The host's main output (card "I2S", device 0, 44100 Hz stereo S32),
    // written to `writes` times, with the process counters and the mixer's
    // to match: the record of a live host.
    host::HandleSlot& addPrimaryOutput(std::uint64_t writes, bool own = false)
    {
        host::SlotIdentity identity;
        identity.handle = 0x1000 + table_->issued.load();
        identity.stream = 0;
        identity.card = 0;
        identity.device = 0;
        identity.subdevice = 0;
        identity.kind = own ? host::CardKind::OwnI2s : host::CardKind::I2s;
        host::HandleSlot& slot = addSlot(identity, &primaryConfig(), writes);
        host::PcmMetrics& m = table_->header.metrics;
        m.calls.fetch_add(writes);
        m.requested.fetch_add(writes * 128);
        m.accepted.fetch_add(writes * 128);
        m.maxFrames.store(writes ? 128 : m.maxFrames.load());
        table_->header.blocks128.fetch_add(writes);
        if (mixer_) {
            mixer_->calls.fetch_add(writes);
            mixer_->accepted.fetch_add(writes * 128);
            mixer_->prepared.fetch_add(writes * 128);
            mixer_->owner.store(table_->issued.load());
        }
        return slot;
    }

    static const host::HandleConfig& primaryConfig()
    {
        static const host::HandleConfig config{
            host::pcmFormatS32Le, 0, host::pcmAccessRwInterleaved, 2, 44100, 128, 512};
        return config;
    }

    void write(const std::string& path, std::size_t bytes = host::observerRegionBytes) const
    {
        std::string out(reinterpret_cast<const char*>(bytes_), std::min(bytes, sizeof bytes_));
        out.resize(bytes, '\0');
        std::ofstream(path, std::ios::binary | std::ios::trunc) << out;
    }

private:
    void rebind()
    {
        table_ = reinterpret_cast<host::HandleObserver*>(bytes_ + host::handleObserverOffset);
        auto* mixer = reinterpret_cast<host::BassTrialStats*>(bytes_ + host::bassTrialStatsOffset);
        mixer_ = mixer->magic.load() == host::bassTrialMagic ? mixer : nullptr;
        seq_ = reinterpret_cast<host::SeqStats*>(bytes_ + host::seqStatsOffset);
        performance_ = reinterpret_cast<host::PerformanceState*>(bytes_ + host::performanceStateOffset);
    }

    alignas(8) unsigned char bytes_[host::observerRegionBytes] = {};
    host::HandleObserver* table_ = nullptr;
    host::BassTrialStats* mixer_ = nullptr;
    host::SeqStats* seq_ = nullptr;
    host::PerformanceState* performance_ = nullptr;
};

} // namespace zolt::test
