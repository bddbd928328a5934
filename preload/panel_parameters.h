// The panel's one rule for the per-oscillator copies of a parameter.
#pragma once

#include "zolt/mpc_parameters.h"
#include "zolt/page_order.h"

namespace zolt::host {

// Oscillator osc's copy of a parameter, given oscillator A's and B's copies
// (the copies are evenly spaced); osc above 2 counts as 2.
inline mpc::Parameter oscillatorParameter(mpc::Parameter a, mpc::Parameter b, unsigned osc)
{
    const unsigned first = static_cast<unsigned>(a), span = static_cast<unsigned>(b) - first;
    return static_cast<mpc::Parameter>(first + span * (osc < mpc::oscillatorCount ? osc : mpc::oscillatorCount - 1));
}

} // namespace zolt::host
