// What the panel reads back from the shared regions: whether the synth's
// screen is shown, the mode, and the published sound's oscillator sources.
#include "zolt/native_panel.h"

#include "panel_parameters.h"
#include "zolt/page_order.h"

namespace zolt::host {

namespace {

using mpc::Parameter;

constexpr std::uint32_t publishedFull = 16383; // a published parameter at knob position 1
constexpr std::uint32_t publishedHalf = 8192;

// Nearest integer of published x steps / 16383.
std::uint32_t publishedSteps(std::uint32_t published, std::uint32_t steps)
{
    return (published * steps + publishedFull / 2) / publishedFull;
}

} // namespace

bool NativePanel::visible() const
{
    return state_.viewApplied.load() != 0 && state_.uiReady.load() != 0 && state_.exitRequested.load() == 0;
}

bool NativePanel::workflowEnabled() const
{
    return capture_ != nullptr && capture_->library.workflowEnabled.load() != 0;
}

bool NativePanel::sequenceView() const
{
    return capture_ != nullptr && capture_->sequenceView.load() != 0;
}

std::uint32_t NativePanel::published(Parameter p) const
{
    const auto i = static_cast<unsigned>(p);
    return i < publishedParameterCount ? state_.parameters[i].load() : 0;
}

bool NativePanel::hybrid() const
{
    return published(Parameter::HybridEnabled) >= publishedHalf;
}

bool NativePanel::fmSix(unsigned osc) const
{
    return published(oscillatorParameter(Parameter::OscAFmSix, Parameter::OscBFmSix, osc)) >= publishedHalf;
}

mpc::Page NativePanel::page() const
{
    const std::uint64_t p = state_.page.load();
    return p < mpc::pageCount ? static_cast<mpc::Page>(p) : mpc::Page::Filter;
}

int NativePanel::context(mpc::Page page) { return mpc::sourceContext(page); }

std::uint32_t NativePanel::oscSource(unsigned n) const
{
    constexpr std::uint32_t off = static_cast<std::uint32_t>(OscSource::Off);
    constexpr std::uint32_t analog = static_cast<std::uint32_t>(OscSource::Analog);
    constexpr std::uint32_t granular = static_cast<std::uint32_t>(OscSource::Granular);
    n %= mpc::oscillatorCount;
    std::uint32_t source;
    if (!workflowEnabled() || hybrid()) {
        source = publishedSteps(published(oscillatorParameter(Parameter::OscASource, Parameter::OscBSource, n)), 4);
    } else {
        // The classic engine: one analog pair with an optional sub, or one
        // FM or wavetable oscillator on A.
        const std::uint32_t engine = publishedSteps(published(Parameter::EngineType), 2);
        if (engine > 0)
            source = n == 0 ? engine + 1 : off;
        else if (n < 2)
            source = analog;
        else
            source = published(Parameter::SubLevel) != 0 ? analog : off;
    }
    return source <= granular ? source : off;
}

mpc::SourceTypes NativePanel::sources() const
{
    mpc::SourceTypes types;
    for (unsigned n = 0; n < mpc::oscillatorCount; ++n)
        types.of[n] = oscSource(n);
    return types;
}

} // namespace zolt::host
