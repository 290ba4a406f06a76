#pragma once

#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/pitch/PvPitchShiftDn.h"
#include "dsp/effects/synth/SynthDynamics.h"

// Turns a guitar into a bass: gate, 6 kHz low-pass, an octave down, a seven-stage equaliser by
// bass type and pickup, a compressor and a fixed output gain. One channel, audio thread.
class GuitarModelingGuitarToBass {
public:
    GuitarModelingGuitarToBass();
    void setSampleRate(float rate);
    void onSampleRateChanged();
    void setPickUpPosition(int p);
    void setTargetBass(int t);
    void setDoPitchShift(bool on) { m_shift = on; }
    int targetBass() const { return m_type; }
    int pickUpPosition() const { return m_pickup; }
    void process(const float* in, float* out, int count);

private:
    void updateFilts();
    void updateCompressor();
    float m_rate = 44100.f;
    FiltBiquad m_lowPass;
    FiltBiquad m_eq[7];
    float m_outDb = 0.f;
    SynthNoiseGate m_gate;
    PvPitchShiftDn m_shifter;
    int m_pickup = 0;
    int m_type = 0;
    SynthComp m_comp;
    bool m_shift = true;
};
