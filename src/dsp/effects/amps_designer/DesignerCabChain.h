#pragma once
// The first-generation cabinet chain of the amp designer, shared by the built-in cabinet stage
// and the FIR-data cabinet: six cabinets modelled by eight biquads, the microphone colouring,
// the blend with a darker copy, the level and the two position peaks.
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/blocks/mic/MicSim.h"
#include "dsp/effects/amps_designer/DesignerStage.h"
#include "dsp/framework/AutoBuffer.h"

class DesignerCabChain {
public:
    DesignerCabChain();

    // Knobs 0..5 of the cabinet stages. `selectCabinet` returns the built-in response index the
    // code asks for: > 0 a response, 0 none (modelled, value 0 or no code); *known is false for
    // a value that is no code (mode and response gain then stay).
    int selectCabinet(float k, bool* known);
    void setMicrophone(float k);
    void setLevel(float k);
    void setPosition(float x, float y);
    void setBlend(float k);
    // Position peaks and blend shelf at the current rate.
    void designFixed();
    // Clears every filter history and lands the glides on their targets.
    void reset();

    bool modelled() const { return m_mode == 0.f; }
    float responseGain() const { return m_responseGain; }
    // Steps the level glide once and returns it.
    float stepLevel() { return m_level = m_levelSmooth.processSmooth(m_levelTarget); }
    float level() const { return m_level; }
    // The modelled cabinet from in to out.
    void runModel(const float* in, float* out, int n);
    // Microphone, blend and position peaks on out, in place.
    void runTail(float* out, int n);

    static constexpr int kMaxBlock = 4096;

private:
    void designModel(int model);

    FiltBiquad m_model[8];
    int m_modelNo = 0;
    MicSim m_mic;
    Designer::GlidingPeak m_posHigh, m_posLow;
    FiltBiquad m_shelf;
    float m_posHighDb = 0.f, m_posLowDb = 0.f;
    float m_mode = 1.f, m_responseGain = 1.f;
    float m_levelTarget = 0.f, m_level = 0.f, m_blendTarget = 1.f, m_blend = 0.f;
    FiltOnePole m_levelSmooth, m_blendSmooth;
    AutoBuffer m_scratch;
};
