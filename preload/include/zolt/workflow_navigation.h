// Workflow navigation: the position of the user among the eight areas
// (editor, oscillator assignment, global pages, mixer, effects, modulation
// matrix, sequencer, preset library) and, inside the editor, among the three
// oscillators and the noise source, whose pages depend on the source type.
// The panel owns one position and publishes it for the screens; this type
// only moves it. Plain data, no allocation.
#pragma once

#include "zolt/mpc_parameters.h"
#include "zolt/page_order.h"

#include <cstdint>

namespace zolt::mpc {

// The editor type of the noise source (types 0..4 are the OscSource values).
inline constexpr std::uint32_t noiseType = noiseEditorType;
inline constexpr unsigned oscillatorCount = hybridOscillatorCount;
inline constexpr unsigned editorTypeCount = 6;
// The source types of oscillators A, B and C as the panel reads them from
// the published sound (OscSource values; anything above 4 counts as Off).
struct SourceTypes {
    std::uint32_t of[oscillatorCount] = {};
    std::uint32_t operator()(std::uint32_t osc) const
    {
        const std::uint32_t t = of[osc % oscillatorCount];
        return t <= static_cast<std::uint32_t>(OscSource::Granular) ? t : 0;
    }
    // The three as the page order takes them.
    OscillatorSources sources() const
    {
        return {static_cast<OscSource>((*this)(0)), static_cast<OscSource>((*this)(1)),
                static_cast<OscSource>((*this)(2))};
    }
};

struct WorkflowNavigation {
    std::uint32_t area = static_cast<std::uint32_t>(Area::Editor);
    std::uint32_t type = 1;
    std::uint32_t slot = 0;
    std::uint32_t sequencePage = 0;
    // Per area, the index of the shown page in that area's list.
    std::uint32_t areaPage[areaCount] = {};
    // Per editor type (row type - 1 for types 1..5, row 5 for type 0) and
    // oscillator, the index of the shown page; the noise row uses column 0.
    std::uint32_t editorPage[editorTypeCount][oscillatorCount] = {};
    // Per editor type 1..5 (index type - 1), the oscillator last edited with it.
    std::uint32_t editorSlot[editorTypeCount - 1] = {};

    Area currentArea() const;
    // Stored indices are kept as they are; only their use is reduced.
    std::uint32_t index() const;
    Page page() const;
    // B2 (forward) or B1 within the current area's list, wrapping.
    void step(bool forward);

    // Slot back into 0..2 and, outside the noise editor, the type from the
    // slot's real source.
    void validate(const SourceTypes& sources);
    // Whether the editor shows the source the oscillator really has.
    bool assigned(const SourceTypes& sources) const;
    // The next or previous oscillator with the same source type, keeping the
    // shown page; nothing when there is none.
    void chooseOsc(bool forward, const SourceTypes& sources);
    // The KNOB FX step: from another area back to the editor, in the editor
    // A, B, C, noise, A.
    void knobFx(const SourceTypes& sources);

private:
    std::uint32_t& indexSlot();
    void rememberSlot();
};

} // namespace zolt::mpc
