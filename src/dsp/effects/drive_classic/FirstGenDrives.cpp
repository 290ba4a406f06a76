/*
 * Polynomial knob laws and the fuzz curve's coefficients, kept as free functions that hold no
 * state.
 */
#include "dsp/effects/drive_classic/FirstGenDrives.h"

#include <algorithm>

namespace DriveClassic {

// Evaluated in double and rounded once at the end; the gain never starts from silence, since knob
// 0 gives 0.1 and knob 1 gives about 0.977.
float firstGenDriveGain(float knob) {
    const double k = knob;
    const double p = 1.10445688471751 * k * k * k * k - 0.250596548961738 * k * k * k + 0.015714188195984 * k * k +
                     0.104723672082216 * k;
    return float(0.9 * p + 0.1);
}

float fuzzVolume(float knob) {
    const double k = knob;
    return float(4.5934432 * k * k * k * k * k - 13.627608 * k * k * k * k + 14.010824 * k * k * k -
                 4.9826275 * k * k + 1.0049686 * k);
}

void setFuzzCurve(AudioNonLinearCurve& c) {
    c.setRational(1.f, 1.f, 0.f, 493.38693f, 0.f, 1.f, 1053.329f, -11.560326f);
}

void fuzzCurve(const AudioNonLinearCurve& c, float* x, int n) {
    c.vDSP_rationalProcess(x, x, n); // the caller's clip to +-1 keeps it far from its pole (91.1)
}

} // namespace DriveClassic
