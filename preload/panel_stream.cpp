// The byte parser, key ownership and reset of the panel.
#include "zolt/native_panel.h"

namespace zolt::host {

namespace {

// owner_ entries hold 0 for a free key, or the side that received its press. The release is then
// routed to that same side.
constexpr std::uint8_t heldByHost = 1, heldBySynth = 2;
// Entries below 128 are channel-1 notes, and 128 onward are channel-10 (pad) notes.
constexpr unsigned padKey = 128; // owner_ index of channel-10 note 0
// This byte is written over the data bytes of messages the synth takes, so the host never sees
// their values.
constexpr unsigned char hidden = 0xFE;

// Channel-10 notes of pads 1 to 16.
constexpr std::uint8_t padNotes[surface::padCount] = {37, 36, 42, 82, 40, 38, 46, 44,
                                                      48, 47, 45, 43, 49, 55, 51, 53};

} // namespace

// Oscillator A's source seeds the workflow type, with Off (0) replaced by 1. workflowPublish then
// selects the matching page.
NativePanel::NativePanel(PerformanceState& state, SeqStats& stats, PerformanceCapture* capture,
                         PanelRequests& requests)
    : state_(state), stats_(stats), capture_(capture), requests_(requests)
{
    state_.pickup.store(0);
    if (workflowEnabled()) {
        const std::uint32_t a = oscSource(0);
        workflow_.type = a > 0 ? a : 1;
        workflowPublish();
    }
}

// This is a linear search of the pad table, returning -1 for a note that is no pad.
int NativePanel::pad(unsigned note)
{
    for (unsigned i = 0; i < surface::padCount; ++i)
        if (padNotes[i] == note)
            return static_cast<int>(i);
    return -1;
}

// This is an in-place running-status parser that returns how many bytes it overwrote. Status bytes
// are never rewritten. at_ 0 means the next data byte starts a message, so with running status a
// data byte after a completed message begins another message under the same status.
std::size_t NativePanel::read(unsigned char* data, std::size_t bytes)
{
    state_.surfaceReads.fetch_add(1);
    state_.surfaceBytes.fetch_add(bytes);
    std::size_t rewritten = 0;
    for (std::size_t i = 0; i < bytes; ++i) {
        const unsigned b = data[i];
        if (b >= 0xF8) // real time: never disturbs a message in progress
            continue;
        if (b >= 0x80) { // system common and exclusive silence what follows
            // Channel statuses (0x80..0xEF) are kept. System messages (0xF0..0xF7) set status_ to
            // 0, so their data bytes are skipped until the next status.
            status_ = b < 0xF0 ? b : 0;
            at_ = 0;
            continue;
        }
        if (status_ == 0)
            continue;
        if (at_ == 0) {
            first_ = b;
            // Ownership is decided on the first data byte and reused for the second, so both bytes
            // of a message go to the same side.
            owned_ = owns(b);
            if (owned_) {
                data[i] = hidden;
                ++rewritten;
            }
            // Program change and channel pressure carry one data byte.
            at_ = (status_ & 0xE0) == 0xC0 ? 0 : 1;
            continue;
        }
        if (owned_) {
            data[i] = hidden;
            ++rewritten;
        }
        at_ = 0;
        // message() gets the second data byte (velocity or controller value). The note or
        // controller number is kept in first_.
        message(b);
    }
    return rewritten;
}

// Only channel 1 (0x80, 0x90, 0xB0) and channel 10 (0x89, 0x99) are matched exactly, so other
// channels always pass to the host.
bool NativePanel::owns(unsigned first) const
{
    switch (status_) {
    case 0x80:
    case 0x90: {
        // A held key keeps the owner it was pressed under, even if visibility changed since.
        if (owner_[first] != 0)
            return owner_[first] == heldBySynth;
        if (workflowEnabled()
            && (first == surface::rec || first == surface::stop || first == surface::play
                || first == surface::encoderPress))
            return visible();
        if (first == surface::knobFx || first == surface::padFx) {
            // The PAD FX + KNOB FX chord opens the synth's screen from the host's.
            const unsigned other = first == surface::knobFx ? surface::padFx : surface::knobFx;
            // The second button of the chord is taken even while the synth's screen is hidden, as
            // long as the other one is held by either side.
            return visible() || owner_[other] != 0;
        }
        if (first == surface::b1 || first == surface::b2 || first == surface::b3)
            return visible();
        return false;
    }
    case 0x89:
    case 0x99:
        if (owner_[padKey + first] != 0)
            return owner_[padKey + first] == heldBySynth;
        return visible() && pad(first) >= 0;
    case 0xB0:
        // Main volume (19) always reaches the host.
        return visible()
               && ((first >= surface::k1 && first <= surface::k3) || first == surface::fader
                   || first == surface::encoder);
    default:
        return false;
    }
}

void NativePanel::message(unsigned value)
{
    switch (status_) {
    case 0x80:
    case 0x90:
        keyMessage(value);
        break;
    case 0x89:
    case 0x99:
        padMessage(value);
        break;
    case 0xB0:
        controllerMessage(value);
        break;
    default:
        break;
    }
}

void NativePanel::keyMessage(unsigned value)
{
    const unsigned n = first_;
    const std::uint8_t d = owner_[n];
    // A note-on with velocity 0 counts as a release.
    const bool press = status_ == 0x90 && value > 0;
    if (press) {
        // A second press of a key already held is ignored.
        if (d != 0)
            return;
        owner_[n] = owned_ ? heldBySynth : heldByHost;
        if (n == surface::stop) // whoever owns the press, the synth's sequencer stops
            requests_.push(SequencerCommand + SeqStop, 0, 0, 0);
        if (!owned_)
            return;
        if (n == surface::knobFx || n == surface::padFx) {
            const unsigned other = n == surface::knobFx ? surface::padFx : surface::knobFx;
            if (owner_[other] != 0) {
                fxChord_ = true;
                // The view request asks for 1 when the screen is hidden and 0 when it is shown,
                // toggling it.
                requests_.request(RequestView, 0, visible() ? 0 : 1);
            }
        } else if (n == surface::b1 || n == surface::b2) {
            const unsigned other = n == surface::b1 ? surface::b2 : surface::b1;
            // The home chord needs the other B button held by the synth, not by the host.
            if (owner_[other] == heldBySynth) {
                homeChord_ = true;
                home();
            }
        } else if (n == surface::b3
                   || (workflowEnabled() && (n == surface::rec || n == surface::stop || n == surface::play))) {
            if (visible())
                performButton();
        }
        return;
    }

    owner_[n] = 0;
    if (n == surface::encoderPress) {
        if (workflowEnabled() && d == heldBySynth && visible())
            workflowClick();
    } else if (n == surface::b1 || n == surface::b2) {
        // A release acts as a button press only when no chord formed. The chord flag is cleared
        // only after both keys are up, so the second release of a chord also does nothing.
        if (d == heldBySynth && !homeChord_ && visible())
            performButton();
        if (owner_[surface::b1] == 0 && owner_[surface::b2] == 0)
            homeChord_ = false;
    } else if (n == surface::knobFx || n == surface::padFx) {
        if (d == heldBySynth && !fxChord_ && visible())
            performButton();
        if (owner_[surface::knobFx] == 0 && owner_[surface::padFx] == 0)
            fxChord_ = false;
    }
}

void NativePanel::padMessage(unsigned value)
{
    const unsigned key = padKey + first_;
    const int p = pad(first_);
    const std::uint8_t h = owner_[key];
    const bool press = status_ == 0x99 && value > 0;
    if (!press) {
        // padNotes_ stores note + 1, so 0 means no note is sounding on that pad.
        if (p >= 0 && h == heldBySynth && padNotes_[p] != 0) {
            const std::uint32_t m = padNotes_[p] - 1;
            if (m <= 127)
                requests_.push(eventNoteOff, padChannel, m, 0);
            padNotes_[p] = 0;
            state_.padHeld.fetch_and(~(std::uint64_t{1} << p));
        }
        owner_[key] = 0;
        return;
    }
    if (h != 0)
        return;
    owner_[key] = owned_ ? heldBySynth : heldByHost;
    if (!owned_ || !visible() || p < 0)
        return;
    PerformanceLibrary* lib = library();
    if (lib != nullptr && !sequenceView() && page() == mpc::Page::Sources
        && (!workflowEnabled() || workflow_.assigned(sources()))) {
        // In source mode 0 the bank bit adds 16. For example, pad 3 in bank 1 becomes source pad
        // 19.
        const std::uint32_t sourcePad = lib->sourceMode.load() == 0
                                            ? static_cast<std::uint32_t>(p) + 16 * (lib->sourcePadBank.load() & 1)
                                            : static_cast<std::uint32_t>(p);
        lib->sourcePad.store(sourcePad);
        requests_.request(RequestSourcePad, sourcePad, value);
        return;
    }
    if (sequenceView() && sequence()->setting.load() == 2) { // step editing
        requests_.request(SequencerCommand + SeqToggleStep, static_cast<std::uint32_t>(p), 0);
        return;
    }
    // The pad plays. padBase is bounded so that the note (and its + 1)
    // cannot wrap; a note above 127 is refused by the request and never
    // released.
    const std::uint64_t base = state_.padBase.load();
    // Base is clamped to 256. With base 300 and pad 15, m = 271 and 272 is stored; the release
    // skips the note-off because 271 > 127.
    const std::uint32_t m = static_cast<std::uint32_t>(base < 256 ? base : 256) + static_cast<std::uint32_t>(p);
    padNotes_[p] = m + 1;
    state_.padHeld.fetch_or(std::uint64_t{1} << p);
    requests_.request(RequestPadNoteOn, m, value);
}

// This releases every sounding pad note, then clears the parser state, key owners and chord flags.
// last_ is set to -1 and pickup restored as in pickup().
void NativePanel::reset()
{
    for (unsigned p = 0; p < surface::padCount; ++p) {
        if (padNotes_[p] == 0)
            continue;
        const std::uint32_t m = padNotes_[p] - 1;
        if (m <= 127)
            requests_.push(eventNoteOff, padChannel, m, 0);
        padNotes_[p] = 0;
    }
    state_.padHeld.store(0);
    status_ = 0;
    at_ = 0;
    first_ = 0;
    owned_ = false;
    for (std::uint8_t& o : owner_)
        o = 0;
    fxChord_ = false;
    homeChord_ = false;
    for (std::int32_t& v : last_)
        v = -1;
    state_.pickup.store(sequenceView() ? 7 : 0);
}

} // namespace zolt::host
