// The sound a configuration describes. In a file of its own, like the
// parser, so the preloaded library takes it without the text writer's
// strings and the C++ runtime they need.
#include "zolt/performance_io.h"

#include "zolt/factory_bank.h"
#include "zolt/mpc_parameters.h"
#include "zolt/preset_sanitize.h"

namespace zolt::host {

Preset performancePatch(const PerformanceConfig& cfg)
{
    const int index = static_cast<int>(cfg.preset) - 1;
    Preset preset = cfg.schema > 3 ? mpc::factoryPreset(index) : mpc::legacyFactoryPreset(index);
    for (unsigned i = 0; i < publishedParameterCount; ++i) {
        const std::int32_t v = cfg.parameters[i];
        if (v >= 0)
            mpc::setParameterNormalized(preset, static_cast<mpc::Parameter>(i),
                                        static_cast<float>(v) / static_cast<float>(parameterValueMax));
    }
    const std::int32_t hybrid = cfg.parameters[static_cast<unsigned>(mpc::Parameter::HybridEnabled)];
    if (hybrid >= 0)
        preset.hybrid = hybrid > 8191;
    return sanitize(preset);
}

} // namespace zolt::host
