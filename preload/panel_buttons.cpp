// What the buttons do: B3 gives the display back, PAD FX switches to the
// sequencer, KNOB FX walks the pages, B1 and B2 act by page.
#include "zolt/native_panel.h"

#include "zolt/page_order.h"

namespace zolt::host {

using mpc::Page;

namespace {

// True for the contiguous AFmMode..CFmTail range, which covers every oscillator's four FM pages,
// plus the three fixed pages from the extra blocks.
bool fmOperatorPage(Page page)
{
    const auto n = static_cast<unsigned>(page);
    return (n >= static_cast<unsigned>(Page::AFmMode) && n <= static_cast<unsigned>(Page::CFmTail))
           || page == Page::AFmFixed || page == Page::BFmFixed || page == Page::CFmFixed;
}

// True for the granular pages and the three WT pages; on these, B2 opens the Sources picker.
bool pickerPage(Page page)
{
    const auto n = static_cast<unsigned>(page);
    return (n >= static_cast<unsigned>(Page::AGranular) && n <= static_cast<unsigned>(Page::CGrainMotion))
           || page == Page::AWT || page == Page::BWT || page == Page::CWT;
}

} // namespace

// Leaves the sequence view and stops any preview before going to the editor area (workflow mode)
// or the HybridMixer page.
void NativePanel::home()
{
    if (sequenceView())
        requests_.toggleSequenceView();
    requests_.request(RequestStopPreview, 0, 0);
    if (workflowEnabled()) {
        workflow_.area = static_cast<std::uint32_t>(mpc::Area::Editor);
        workflowPublish();
    } else {
        selectPage(Page::HybridMixer);
    }
}

// Dispatches on the button's controller in first_. The workflow gets the press first and returns
// early when it handles it.
void NativePanel::performButton()
{
    if (workflowEnabled() && workflowButton())
        return;
    switch (first_) {
    case surface::b3:
        requests_.request(RequestStopPreview, 0, 0);
        requests_.request(RequestView, 0, 0); // gives the display back
        return;
    case surface::padFx:
        clearConfirm();
        if (capture_ != nullptr) // the sequencer screen lives in the capture region
            requests_.toggleSequenceView();
        return;
    case surface::knobFx:
        // Outside the sequencer, KNOB FX on Info goes back to the mixer and on every other page
        // moves to the next sound page.
        clearConfirm();
        if (sequenceView())
            requests_.push(SequencerCommand + SeqSetting, 0, 0, 0);
        else if (page() == Page::Info)
            selectPage(Page::HybridMixer);
        else
            nextSoundPage(true);
        return;
    case surface::b1:
    case surface::b2:
        pageButton(first_ == surface::b2);
        return;
    default:
        return;
    }
}

// In the sequence view, B2 toggles play. B1 acts on the current setting: 2 (step editing) selects
// the bank, 1 exports the loop, and any other setting starts recording.
void NativePanel::pageButton(bool b2)
{
    if (sequenceView()) {
        if (b2) {
            requests_.request(SequencerCommand + SeqTogglePlay, 0, 0);
            return;
        }
        const std::uint64_t setting = sequence()->setting.load();
        if (setting == 2)
            requests_.request(SequencerCommand + SeqBank, 0, 0);
        else if (setting == 1)
            requests_.request(RequestExportLoop, 0, 0);
        else
            requests_.request(RequestRecord, 0, 0);
        return;
    }
    const Page current = page();
    PerformanceLibrary* lib = library();
    if (lib != nullptr) {
        if (current == Page::Sources) {
            if (b2) {
                // (x & 1) ^ 1 flips between 0 and 1 and also normalises any other stored value;
                // for example, 3 becomes 0.
                lib->sourceMode.store((lib->sourceMode.load() & 1) ^ 1);
                requests_.request(RequestStopPreview, 0, 0);
            } else {
                lib->sourcePadBank.store((lib->sourcePadBank.load() & 1) ^ 1);
            }
            return;
        }
        if (current == Page::Library) {
            const std::uint32_t slot = lib->slot.load();
            // Load and save are refused while the selected slot or generation differs from what is
            // displayed.
            if (slot != lib->displayed.load() || lib->displayedGeneration.load() != lib->generation.load()) {
                // Load and save act only on what the screen shows.
                lib->status.store(static_cast<std::uint32_t>(LibraryStatus::Working));
                return;
            }
            // Saving takes two B2 presses: the first sets confirm and shows ConfirmSave, and the
            // second stores. B1 loads and cancels a pending save, and libraryKnob clears confirm
            // on any knob move.
            if (!b2) {
                lib->confirm.store(0);
                requests_.request(RequestLoad, slot, 0);
            } else if (lib->confirm.load() == 1) {
                lib->confirm.store(0);
                requests_.request(RequestStore, slot, 0);
            } else {
                lib->confirm.store(1);
                lib->status.store(static_cast<std::uint32_t>(LibraryStatus::ConfirmSave));
            }
            return;
        }
        if (b2 && current == Page::NoiseWav) {
            lib->oscEditor.store(3); // the picker assigns to the noise source
            selectPage(Page::Sources);
            return;
        }
        // B1 and B2 step the FM operator backward and forward with wraparound; for example, with 4
        // operators, operator 0 and B1 give (0 + 3) % 4 = 3. Taking the modulus first normalises a
        // stored value beyond the count.
        if (fmOperatorPage(current)) {
            const std::uint32_t count = fmSix(static_cast<unsigned>(context(current))) ? 6 : 4;
            const std::uint32_t op = lib->fmOperator.load() % count;
            lib->fmOperator.store((op + (b2 ? 1 : count - 1)) % count);
            return;
        }
    }
    // Fallbacks in order: B2 on a picker page opens Sources, pages with a non-negative context
    // jump to the same section of a neighbouring oscillator, and the mixer goes to Filter (B2) or
    // Library (B1).
    if (b2 && pickerPage(current)) {
        selectPage(Page::Sources);
    } else if (context(current) >= 0) {
        const mpc::SourceTypes types = sources();
        selectPage(mpc::sourceSibling(current, b2, types.sources()));
    } else if (current == Page::HybridMixer) {
        selectPage(b2 ? Page::Filter : Page::Library);
    } else {
        nextSoundPage(b2);
    }
    pickup();
}

} // namespace zolt::host
