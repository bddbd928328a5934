// The bass self-test (zolt_bass_selftest): a private BassTrial playing its
// built-in bass line into a test backend, needing no shared state.
#pragma once

namespace zolt::host {

// 0 when passed; otherwise the first failed expectation: 1 a write returned
// a negative value other than -11, 2 errno after a write was not the
// backend's, 3 the host buffer changed, 4 the backend never received sound,
// nothing was accepted or the trial counted a fault (also when the trial
// could not be made).
int bassSelfTest();

} // namespace zolt::host
