// Page selection, the page order of KNOB FX and B1/B2, and the pickup key.
#include "zolt/native_panel.h"

#include "zolt/page_order.h"

namespace zolt::host {

using mpc::Page;

// Entering the Sources page marks the library's source status as 1 and bumps its scan counter, and
// leaving it pushes a preview stop. Every change clears pickup. With a library present, it also
// clears confirm and records the page's oscillator in oscEditor, which nextSoundPage reads to
// return from Sources.
void NativePanel::selectPage(Page to)
{
    const Page from = page();
    PerformanceLibrary* lib = library();
    // The from != Sources test keeps a reselect of Sources from bumping the scan counter a second
    // time.
    if (to == Page::Sources && from != Page::Sources && lib != nullptr) {
        // Entering the picker asks the watcher for a fresh project scan.
        lib->sourceStatus.store(1);
        lib->sourceScan.fetch_add(1);
    } else if (from == Page::Sources && to != Page::Sources) {
        requests_.push(RequestStopPreview, 0, 0, 0);
    }
    state_.page.store(static_cast<std::uint64_t>(to));
    state_.pickup.store(0);
    if (lib != nullptr) {
        // Pages with no oscillator context (context below 0) leave oscEditor as it was.
        const int osc = context(to);
        if (osc >= 0)
            lib->oscEditor.store(static_cast<std::uint32_t>(osc));
        lib->confirm.store(0);
    }
}

// Fixed pages jump to fixed targets, and only Info honours the direction. The other pages step
// through the common order when they have no oscillator context, or through their oscillator
// source's order when they do. forward is ignored there.
void NativePanel::nextSoundPage(bool forward)
{
    const Page current = page();
    switch (current) {
    case Page::Sources: {
        // Back to the page the picker belongs to.
        const PerformanceLibrary* lib = library();
        std::uint32_t o = lib != nullptr ? lib->oscEditor.load() : 0;
        // An oscEditor of 3 is the noise editor, the value workflowPublish stores for the noise
        // type.
        if (o == 3) {
            selectPage(Page::NoiseWav);
            return;
        }
        // Any other value above 3 cannot happen here, but it would be clamped to oscillator 2.
        o = o < 3 ? o : 2;
        const mpc::OscillatorPages x = mpc::oscillatorPages(o);
        const std::uint32_t source = oscSource(o);
        if (source == static_cast<std::uint32_t>(OscSource::Granular))
            selectPage(x.granular);
        else if (source == static_cast<std::uint32_t>(OscSource::Wavetable))
            selectPage(x.wavetable);
        else
            selectPage(x.type);
        return;
    }
    case Page::Library:
        selectPage(Page::HybridMixer);
        return;
    case Page::HybridMixer:
        selectPage(Page::AType);
        return;
    case Page::Info:
        selectPage(forward ? Page::Filter : Page::HybridMixer);
        return;
    default:
        break;
    }
    const int osc = context(current);
    if (osc < 0)
        selectPage(mpc::commonAdjacent(current, forward, hybrid()));
    else
        selectPage(mpc::sourceNext(current, oscSource(static_cast<unsigned>(osc))));
}

// The key is the page number, or in sequence view 100 + selected (0..63) + 64 × setting (0..3).
// For example, selected 5 and setting 2 give 100 + 5 + 128 = 233. Pickup is reset (7 in sequence
// view, 0 otherwise) only when the key or the program-change counter differs from the last call.
void NativePanel::pickup()
{
    std::uint32_t key = static_cast<std::uint32_t>(page());
    if (sequenceView()) {
        const NativeSequenceState& seq = *sequence();
        key = 100 + static_cast<std::uint32_t>(seq.selected.load() & 63)
              + 64 * static_cast<std::uint32_t>(seq.setting.load() & 3);
    }
    const std::uint64_t program = state_.programChanges.load();
    if (key == previousPage_ && program == previousProgram_)
        return;
    previousPage_ = key;
    previousProgram_ = program;
    state_.pickup.store(sequenceView() ? 7 : 0);
}

void NativePanel::selectLibrary(std::uint32_t index)
{
    PerformanceLibrary* lib = library();
    if (lib == nullptr)
        return;
    const std::uint32_t total = lib->total.load();
    // An index past the end clamps to total itself, one past the last entry. With total 10, index
    // 12 gives slot 10.
    const std::uint32_t slot = index < total ? index : total;
    lib->slot.store(slot);
    lib->confirm.store(0);
    // The status goes to Working only when the chosen slot is not already the displayed one.
    if (slot != lib->displayed.load())
        lib->status.store(static_cast<std::uint32_t>(LibraryStatus::Working));
}

void NativePanel::clearConfirm()
{
    PerformanceLibrary* lib = library();
    if (lib == nullptr)
        return;
    lib->confirm.store(0);
    std::uint32_t armed = static_cast<std::uint32_t>(LibraryStatus::ConfirmSave);
    // The compare-exchange turns ConfirmSave into Ready and leaves any other status untouched.
    lib->status.compare_exchange_strong(armed, static_cast<std::uint32_t>(LibraryStatus::Ready));
}

} // namespace zolt::host
