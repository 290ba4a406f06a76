#pragma once
#include <string>

#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/framework/AutoBuffer.h"

// Master-volume voicings of five amplifier types for the second designer engine's power amp:
// a fixed input voicing per type and, from the knob, a level and (two types) knob-dependent
// shelves and peaks. A plain member block; its filters are designed at its own stored rate.
class PowerampMasterKnob {
public:
    static constexpr int kNumTypes = 5;

    PowerampMasterKnob();

    void setSampleRate(float hz);
    void onSampleRateChanged() { design(); }
    float getSampleRate() const { return m_rate; }
    // min(type, 4); a negative type keeps the filters and gains as they are.
    void setType(int type);
    void setMasterKnob(float knob);
    int getType() const { return m_type; }
    float getMasterKnob() const { return m_knob; }
    float getPreGain() const { return m_preGain; }
    float getPostGain() const { return m_postGain; }
    std::wstring getTypeName() const;
    void reset() {}
    // Clears every filter history (for an owner's power switch); settings stay.
    void clearState() {
        for (FiltOnePole* p : {&m_inHp, &m_inLp, &m_knobHp, &m_knobLp}) p->clearState();
        for (FiltBiquad& f : m_voice) f.clearState();
        for (FiltBiquad& f : m_knobFilt) f.clearState();
    }
    // in and out may be the same buffer.
    void process(const float* in, float* out, int n);

    // Probes for tests.
    bool voicingOn(int i) const { return m_voiceOn[i]; }
    bool knobFilterOn(int i) const { return m_knobOn[i]; }

private:
    void design();
    void processChunk(const float* in, float* out, int n);
    void updatePreFilter();
    void updateDiffFilter();
    void listFilters();

    int m_type = 0;
    float m_rate = 44100.f;
    float m_knob = 0.f;
    float m_preGain = 0.0031622776f;
    float m_postGain = 1.f;
    AutoBuffer m_work;
    bool m_inHpOn = false, m_inLpOn = false;
    FiltOnePole m_inHp, m_inLp;
    bool m_voiceOn[6] = {};
    FiltBiquad m_voice[6];
    bool m_knobHpOn = false, m_knobLpOn = false;
    FiltOnePole m_knobHp, m_knobLp;
    bool m_knobOn[6] = {};
    FiltBiquad m_knobFilt[6];
    // The biquads that are on, in order, and whether anything but the level runs.
    FiltBiquad* m_voiceList[6] = {};
    FiltBiquad* m_knobList[6] = {};
    int m_voiceCount = 0, m_knobCount = 0;
    bool m_anyOn = false;
};
