#pragma once
#include <string>
#include <vector>

#include "dsp/effects/amps_designer/DesignerSlotBank.h"

// The gain control of a classic preamp for the second designer engine: a fixed input voicing
// per amp type, gain-dependent filters and pre-gain, and a post-gain its owner applies after
// the tube stages. A plain member block: every design is made at its own stored rate, and it
// leaves the process-wide rate alone.
class PreampGainKnob {
public:
    static constexpr int kNumTypes = 6;
    static constexpr int kTypes = kNumTypes;
    static const wchar_t* typeName(int type);
    PreampGainKnob();

    void setSampleRate(float rate);
    void onSampleRateChanged() { update(); }
    float getSampleRate() const { return m_rate; }
    // min(type, 5); a negative type keeps the filters and sets both gains to 1.
    void setType(int type);
    int getType() const { return m_type; }
    void setGainKnob(float knob);
    float getGainKnob() const { return m_knob; }
    float getPreGain() const { return m_preGain; }
    float getPostGain() const { return m_postGain; }
    std::wstring getTypeName() const;
    // Clears the filter histories, so an owner's power switch starts it afresh; settings stay.
    void reset() { clearState(); }
    void clearState() {
        m_input.clearState();
        m_knobSet.clearState();
    }
    // in and out may be the same buffer.
    void process(const float* in, float* out, int n);
    // a.process(inA, outA, n) and b.process(inB, outB, n), the two filter banks side by side.
    static void processPair(PreampGainKnob& a, const float* inA, float* outA, PreampGainKnob& b, const float* inB,
                            float* outB, int n);

    const Designer::SlotBank& inputSet() const { return m_input; }
    const Designer::SlotBank& knobSet() const { return m_knobSet; }

private:
    void update();
    void updatePreFilter();
    void updateDiffFilter();

    int m_type = 0;
    float m_rate = 44100.f;
    float m_knob = 0.f;
    float m_preGain = 1.f, m_postGain = 1.f;
    Designer::SlotBank m_input, m_knobSet;
    std::vector<float> m_work;
};
