#pragma once
#include "dsp/effects/amps_classic/ClassicAmpBase.h"

// The tweed Bassman: DC blocker, gain knob, a treble cut while the bright switch is off, the
// tonestack and the presence knob all in front of an oversampled push-pull pair; then a DC
// blocker, sag, three voicing filters and the cabinet. The cabinet length and the output gain
// follow the rate's table.
class ampBassman : public ClassicAmpBase {
public:
    ampBassman();
    void onSampleRateChanged() override;
    void reset() override;

protected:
    void applyKnob(int index, float value) override;
    void kernel(const float* in, float* out, int n) override;
    // Both channels' amps on one pass: the stages in front of the push-pull pair on one loop in
    // two lanes, the DC blocker and the voicing side by side.
    bool processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) override;

    int m_bright = 0;
    FiltOnePole m_inputDC, m_trebleCut;
};
