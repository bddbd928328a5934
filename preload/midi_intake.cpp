// The input side: binding the host's sequencer input, reading its events on
// the synth's channel, and the panel's requests. Callers hold the process's
// input mutex; the queue's lock is only ever tried.
#include "zolt/performance_midi.h"

#include "zolt/controller_map.h"
#include "zolt/mpc_parameters.h"
#include "zolt/seq_event.h"

namespace zolt {

namespace {

// Relaxed ordering throughout: the counters and flags written here are read as statistics, and the
// lock taken around each call orders the intake's own fields.
constexpr auto relaxed = std::memory_order_relaxed;
constexpr std::uint32_t sevenBits = 128;
// A key's held count stops rising here, so a stream of note-ons with no note-offs can never wrap
// the counter back to zero.
constexpr std::uint32_t heldLimit = 65535;
// The sequencer gives signed 14-bit bends; adding bendCentre queues an unsigned value, e.g. -8192
// becomes 0, 0 becomes 8192 and 8191 becomes 16383.
constexpr std::int32_t bendLow = -8192, bendHigh = 8191, bendCentre = 8192;
// Program changes above this value are dropped rather than queued.
constexpr std::uint32_t lastFactorySound = 87;
// Read results that mean "nothing to read this time"; readLocked neither counts them as errors nor
// silences notes for them.
constexpr long wouldBlock = -11, interrupted = -4;

// Controllers that switch modes rather than play.
constexpr std::uint32_t viewController = 116;
constexpr std::uint32_t exitController = 117;
constexpr std::uint32_t inputController = 119;
constexpr std::uint32_t pedalController = 64;

// The channel-voice types the intake handles; readLocked counts any other type as ignored and
// leaves it to the host.
bool inputType(std::uint8_t type)
{
    switch (type) {
    case seq_type::noteOn:
    case seq_type::noteOff:
    case seq_type::keyPressure:
    case seq_type::controller:
    case seq_type::program:
    case seq_type::channelPressure:
    case seq_type::pitchBend: return true;
    default: return false;
    }
}

// True for 0..127 only; a negative value or 128 fails.
bool inSevenBits(std::int32_t value)
{
    return value >= 0 && value < static_cast<std::int32_t>(sevenBits);
}

} // namespace

// Scans only the slots issued so far, capped at portCount, for an active slot holding this handle.
// opened appends at issued_ and closed only clears active, so a closed handle never matches again.
PerformanceMidi::Port* PerformanceMidi::boundPort(const void* handle)
{
    for (unsigned i = 0; i < issued_ && i < portCount; ++i)
        if (ports_[i].active && ports_[i].handle == handle)
            return &ports_[i];
    return nullptr;
}

// Binds a host sequencer open as the intake's input. A bound slot starts with destPort at
// host::noPort until readLocked learns it.
void PerformanceMidi::opened(const void* handle, std::uint32_t source, std::uint32_t dest, std::uint32_t card,
                             bool verified)
{
    // Counted before the lock is tried, so opens includes attempts that a busy lock later turns
    // into faults.
    s_.opens.fetch_add(1, relaxed);
    // If the lock is busy the open counts a fault and is never bound, so later reads on that
    // handle are ignored.
    if (!tryLock()) {
        s_.faults.fetch_add(1, relaxed);
        return;
    }
    // Binding needs a handle, both client ids below host::noPort, and the host's verification;
    // anything else counts as a bind failure.
    if (handle && source < host::noPort && dest < host::noPort && verified) {
        // A full slot table or an already-bound handle also counts a fault, not a bind failure.
        if (issued_ >= portCount || boundPort(handle) || s_.eligible.load(relaxed) == 1) {
            s_.faults.fetch_add(1, relaxed); // only one input is ever live
        } else {
            ports_[issued_++] = {handle, source, dest, host::noPort, true};
            s_.source.store(source, relaxed);
            s_.dest.store(dest, relaxed);
            s_.card.store(card, relaxed);
            s_.destPort.store(host::noPort, relaxed);
            s_.eligible.store(1, relaxed);
        }
    } else {
        s_.bindFailures.fetch_add(1, relaxed);
    }
    unlock();
}

// Only a bound handle is acted on; closing an unknown handle changes nothing.
void PerformanceMidi::closed(const void* handle)
{
    if (!tryLock()) {
        s_.faults.fetch_add(1, relaxed);
        return;
    }
    if (Port* port = boundPort(handle)) {
        // Sounding notes are silenced before unbinding, because no further note-offs can arrive
        // through this input.
        allNotesOffLocked();
        port->active = false;
        s_.eligible.store(0, relaxed);
        // Held keys and the pedal are forgotten for the same reason, so a deferred mode switch no
        // longer waits on them.
        for (std::uint32_t& h : held_)
            h = 0;
        heldCount_ = 0;
        pedal_ = false;
        // A switch that switchIfReleased was holding back is applied now, and pendingMode is
        // cleared with it.
        if (wanted_ != inputActive_) {
            inputActive_ = wanted_;
            pushLocked({event_kind::input, 0, 0, inputActive_ ? 1u : 0u});
            state_.pendingMode.store(0, relaxed);
        }
    }
    unlock();
}

// Returns readLocked's consumed flag. A busy lock counts a fault and returns false, so the event
// is not consumed.
bool PerformanceMidi::read(const void* handle, long result, const void* record, std::size_t bytes)
{
    s_.reads.fetch_add(1, relaxed);
    if (!tryLock()) {
        s_.faults.fetch_add(1, relaxed);
        return false;
    }
    // A failed read passes a null record, so readLocked never decodes stale bytes.
    const bool consumed = readLocked(handle, result, result < 0 ? nullptr : record, bytes);
    unlock();
    return consumed;
}

// Applies the requested input mode only once no key is held and the pedal is up, so a switch never
// cuts off notes being played. For example, with wanted_ true and one key down, pendingMode
// becomes 1; after that key's note-off, inputActive_ turns true, an input event is queued and
// pendingMode returns to 0.
void PerformanceMidi::switchIfReleased()
{
    if (wanted_ != inputActive_ && heldCount_ == 0 && !pedal_) {
        inputActive_ = wanted_;
        pushLocked({event_kind::input, 0, 0, inputActive_ ? 1u : 0u});
    }
    state_.pendingMode.store(wanted_ != inputActive_ ? 1 : 0, relaxed);
}

// Counts each event under exactly one outcome: ignored, invalid (which is also a fault), or
// processed.
bool PerformanceMidi::readLocked(const void* handle, long result, const void* record, std::size_t bytes)
{
    Port* port = boundPort(handle);
    if (!port) {
        s_.ignored.fetch_add(1, relaxed);
        return false;
    }
    // Any negative result other than wouldBlock or interrupted is counted as an error. All notes
    // are silenced because their note-offs may have been lost.
    if (result < 0) {
        if (result != wouldBlock && result != interrupted) {
            s_.errors.fetch_add(1, relaxed);
            allNotesOffLocked();
        }
        return false;
    }
    s_.events.fetch_add(1, relaxed);
    SeqEvent e;
    if (!decodeSeqEvent(record, bytes, e)) {
        s_.invalid.fetch_add(1, relaxed);
        s_.faults.fetch_add(1, relaxed);
        return false;
    }
    // Events from another client, another source port, to another destination, or of an unhandled
    // type are ignored, not faulted.
    if (e.sourceClient != port->source || e.sourcePort != 0 || e.destClient != port->dest || !inputType(e.type)) {
        s_.ignored.fetch_add(1, relaxed);
        return false;
    }
    // The destination port is learned from the first event that passes every other check; after
    // that, an event to a different port counts as invalid.
    if (port->port == host::noPort && e.complete() && e.fixedLength() && e.channel < midiChannels) {
        port->port = e.destPort; // the first well-formed event teaches the port
        s_.destPort.store(port->port, relaxed);
    }
    if (!e.complete() || !e.fixedLength() || e.channel >= midiChannels || e.destPort != port->port) {
        s_.invalid.fetch_add(1, relaxed);
        s_.faults.fetch_add(1, relaxed);
        return false;
    }
    // cfg_.channel is 1-based and e.channel 0-based: channel 1 matches e.channel 0. Other channels
    // are left to the host.
    if (e.channel != cfg_.channel - 1) {
        s_.ignored.fetch_add(1, relaxed);
        return false;
    }

    const bool wasActive = inputActive_;
    // Once the performance has ended (a fault, or the exit) nothing more is
    // queued, and the host gets the synth's channel back.
    const bool ended = inputFaulted() || state_.exitRequested.load(relaxed) != 0;
    const bool live = wasActive && !ended;
    // Set by controllerLocked for the mode controllers, which are consumed even while the input is
    // not active.
    bool mode = false;
    bool valid = true;
    switch (e.type) {
    case seq_type::controller:
        valid = controllerLocked(e.param, e.value, live, mode);
        break;
    case seq_type::noteOn:
    case seq_type::noteOff: {
        // Notes and velocities above 127 make the event invalid, before any held count changes.
        if (e.note >= sevenBits || e.velocity >= sevenBits) {
            valid = false;
            break;
        }
        // A note-on with velocity 0 counts as a note-off, as in standard MIDI.
        const bool on = e.type == seq_type::noteOn && e.velocity > 0;
        // Counts are kept per key and tracked even when not live, so deferred switches also wait
        // for keys pressed earlier. For example, two note-ons on key 60 give count 2 and
        // heldCount_ 1; the first note-off leaves 1, and the second brings both back to 0.
        std::uint32_t& count = held_[e.note];
        if (on) {
            if (count == 0)
                ++heldCount_;
            if (count < heldLimit)
                ++count;
        } else if (count > 0 && --count == 0) {
            --heldCount_;
        }
        // The on and off statistics count only events that pushLocked accepted.
        if (live) {
            if (on && pushLocked({event_kind::noteOn, e.channel, e.note, e.velocity}))
                s_.on.fetch_add(1, relaxed);
            else if (!on && pushLocked({event_kind::noteOff, e.channel, e.note, 0}))
                s_.off.fetch_add(1, relaxed);
        }
        break;
    }
    // Out-of-range bends are dropped but still count as valid.
    case seq_type::pitchBend:
        if (live && e.value >= bendLow && e.value <= bendHigh)
            pushLocked({event_kind::bend, e.channel, 0, static_cast<std::uint32_t>(e.value + bendCentre)});
        break;
    case seq_type::channelPressure:
        if (live && inSevenBits(e.value))
            pushLocked({event_kind::pressure, e.channel, 0, static_cast<std::uint32_t>(e.value)});
        break;
    case seq_type::program:
        if (live && e.value >= 0 && static_cast<std::uint32_t>(e.value) <= lastFactorySound)
            pushLocked({event_kind::program, e.channel, 0, static_cast<std::uint32_t>(e.value)});
        break;
    default:
        break; // key pressure: taken, not played
    }
    // An invalid event returns before switchIfReleased, so it can never trigger a pending mode
    // switch.
    if (!valid) {
        s_.invalid.fetch_add(1, relaxed);
        s_.faults.fetch_add(1, relaxed);
        return false;
    }
    switchIfReleased();
    // Only in exclusive mode and before the end: every valid event on the channel is consumed
    // while input was active, and only mode controllers otherwise. With exclusive set and input
    // inactive, controller 119 is consumed and a note passes to the host.
    const bool consumed = cfg_.exclusive != 0 && !ended && (mode || wasActive);
    if (consumed)
        state_.filtered.fetch_add(1, relaxed);
    return consumed;
}

// Returns false only for a mode or pedal controller whose value is outside 0..127; other
// out-of-range controllers are accepted and dropped.
bool PerformanceMidi::controllerLocked(std::uint32_t controller, std::int32_t value, bool live, bool& mode)
{
    switch (controller) {
    case viewController:
        mode = true;
        if (inSevenBits(value))
            state_.viewRequested.store(value >= 64 ? 1 : 0, relaxed);
        return true;
    case inputController:
        mode = true;
        if (!inSevenBits(value))
            return false;
        // Only records the wish; switchIfReleased makes the switch once keys and the pedal are
        // released.
        wanted_ = value >= 64;
        return true;
    case exitController:
        mode = true;
        // Queued whenever the value is 64 or more, whether or not the input is live.
        if (value >= 64)
            pushLocked({event_kind::exit, 0, 0, 0});
        return true;
    // The pedal is not a mode controller, so mode stays false. Its state is tracked even when not
    // live, so a deferred switch waits for it.
    case pedalController:
        if (!inSevenBits(value))
            return false;
        pedal_ = value >= 64;
        if (live && pushLocked({event_kind::sustain, cfg_.channel - 1, 0, static_cast<std::uint32_t>(value)}))
            s_.sustain.fetch_add(1, relaxed);
        return true;
    default:
        break;
    }
    // Every other controller is mapped only while live, and only when both the controller number
    // and the value fit in 7 bits.
    if (!live || controller >= sevenBits || !inSevenBits(value))
        return true;
    // mapController sees the current oscillator-editor selection (0 without a capture region) and
    // may return a new selection, which is stored back.
    const std::uint32_t editor = capture_ ? capture_->library.oscEditor.load(relaxed) : 0;
    const ControllerAction a =
        mapController(controller, static_cast<std::uint32_t>(value), editor, cfg_.channel - 1);
    if (a.setsEditor && capture_)
        capture_->library.oscEditor.store(a.editor, relaxed);
    if (a.queue)
        pushLocked(a.event);
    return true;
}

// Panel requests go under the same try-lock; a busy lock drops the request and counts a fault.
void PerformanceMidi::panel(std::uint32_t kind, std::uint32_t index, std::uint32_t value)
{
    if (!tryLock()) {
        s_.faults.fetch_add(1, relaxed);
        return;
    }
    state_.uiEvents.fetch_add(1, relaxed);
    constexpr std::uint32_t waitingForStore = 7;
    switch (kind) {
    case 0: // the synth's screen wanted or not
        state_.viewRequested.store(value != 0 ? 1 : 0, relaxed);
        // Hiding the screen also stops any preview. The library's confirm flag is reset, and its
        // status is reset only if it still holds waitingForStore; any other status is left as it
        // is.
        if (value == 0)
            pushLocked({event_kind::previewStop, 0, 0, 0});
        if (capture_) {
            capture_->library.confirm.store(0, relaxed);
            std::uint32_t status = waitingForStore;
            capture_->library.status.compare_exchange_strong(status, 0, relaxed);
        }
        break;
    case 1:
        pushLocked({event_kind::stepSound, 0, 0, value});
        break;
    case 2:
        // A parameter is queued on panelChannel only with an index below mpc::parameterCount and a
        // value below 128; reserved[3] counts each one accepted.
        if (index < mpc::parameterCount && value < sevenBits && pushLocked({event_kind::parameter, panelChannel, index, value}))
            s_.reserved[3].fetch_add(1, relaxed);
        break;
    case 3:
        pushLocked({event_kind::record, 0, 0, value});
        break;
    case 14:
    case 15:
        if (index < sevenBits && value < sevenBits)
            pushLocked({kind == 14 ? event_kind::noteOn : event_kind::noteOff, padChannel, index, value});
        break;
    case 100:
    case 101: {
        // The channel field carries the name-edited flag, for kind 101 only, and the value field
        // carries the library's displayed generation.
        const std::uint32_t edited = kind == 101 && capture_ ? capture_->library.nameEdited.load(relaxed) : 0;
        const std::uint32_t generation = capture_ ? capture_->library.displayedGeneration.load(relaxed) : 0;
        pushLocked({kind, edited, index, generation});
        break;
    }
    default:
        // Sequencer kinds pass through as they are. Kinds from 102 to libraryLast need a capture
        // region, and any other kind is dropped after being counted in uiEvents.
        if (kind >= event_kind::sequencerFirst && kind <= event_kind::sequencerLast)
            pushLocked({kind, 0, index, value});
        else if (kind >= 102 && kind <= event_kind::libraryLast && capture_)
            pushLocked({kind, 0, index, value});
        break;
    }
    unlock();
}

// The locked form of pushLocked for callers that don't hold the queue's lock; when the lock is
// busy the event is lost and a fault counted.
void PerformanceMidi::push(const Event& e)
{
    if (!tryLock()) {
        s_.faults.fetch_add(1, relaxed);
        return;
    }
    pushLocked(e);
    unlock();
}

void PerformanceMidi::toggleSequenceView()
{
    if (!capture_)
        return;
    if (!tryLock()) {
        s_.faults.fetch_add(1, relaxed);
        return;
    }
    // Flips sequenceView. On entering, it sets pickup, stops any preview and queues a sequencer
    // SetSetting command with value 0.
    const bool entering = capture_->sequenceView.load(relaxed) == 0;
    capture_->sequenceView.store(entering ? 1 : 0, relaxed);
    state_.pickup.store(entering ? 7 : 0, relaxed);
    if (entering) {
        pushLocked({event_kind::previewStop, 0, 0, 0});
        pushLocked({event_kind::sequencerFirst + static_cast<std::uint32_t>(NativeSequence::Command::SetSetting), 0,
                    0, 0});
    }
    unlock();
}

} // namespace zolt
