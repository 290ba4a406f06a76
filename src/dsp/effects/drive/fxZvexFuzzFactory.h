#pragma once
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/blocks/gain/GainKnob.h"
#include "dsp/blocks/gain/Taper.h"
#include "dsp/blocks/pitch/PvPitchShiftUp.h"
#include "dsp/effects/drive/DriveFxBase.h"

// Fuzz Factory: the fuzz transfer curve after the gain knob, with an octave-up copy (phase
// vocoder, 12 semitones) mixed in ahead of it, a high-shelf tone, a blend with the input and
// the output level. Knobs: 0 output, 1 gain, 2 tone, 3 blend, 4 octave level.
class fxZvexFuzzFactory : public DriveFxBase {
public:
    fxZvexFuzzFactory();
    void onSampleRateChanged() override;
    void reset() override;
    const float (*gainTable() const)[5] { return m_gainTable; }

protected:
    void applyKnob(int index, float value) override;
    void kernel(const float* in, float* out, int n) override;

private:
    GainKnob m_gainKnob;
    Taper m_level;
    FiltOnePole m_inputHP, m_postHP, m_postLP;
    // The shifter restarts whenever its block length changes, so it is fed fixed pieces of
    // kShiftBlock samples through a small queue whatever the host's block length (a further
    // kShiftBlock samples of delay on a path that already lags by its analysis frames).
    static constexpr int kShiftBlock = 64;
    void shiftOctave(float* x, int n);
    void clearQueue() {
        for (int i = 0; i < kShiftBlock; ++i) m_shiftIn[i] = m_shiftOut[i] = 0.f;
        m_shiftPos = 0;
    }
    PvPitchShiftUp m_shifter;
    float m_shiftIn[kShiftBlock] = {}, m_shiftOut[kShiftBlock] = {};
    int m_shiftPos = 0;
    AutoBuffer m_octave, m_dry; // sized once for the largest block
    FiltBiquad m_octaveHP, m_octaveLP, m_tone;
    float m_toneHistory[4] = {}; // m_tone's (x2, x1, y2, y1), kept here for the fused post pass
    const float (*m_gainTable)[5] = nullptr;
    float m_blendTarget = 1.f, m_blend = 0.f, m_octaveTarget = 0.5f, m_octaveLevel = 0.f;
    float m_outputGain = 0.3f;
};
