#pragma once
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/blocks/analysis/PeakDetector.h"
#include "dsp/effects/modulation/ModulationUtil.h"
#include "dsp/framework/ParamFx.h"

// Three-voice chorus: left, centre and right voices, one swept tap each on its own line (the
// centre hears the mono sum), each through a gentle low-pass, added to the unattenuated dry
// signal. Two output meters.
class fxTriChorus : public ParamFx {
public:
    static constexpr int kNumParams = 8;
    enum Voice { Left = 0, Centre = 1, Right = 2 };
    fxTriChorus();

    void onSampleRateChanged() override;
    void reset() override;
    void process(const ProcessParam& p) override;
    void capability(FxCapability& cap) override { cap.mode = 2; }
    bool getRealtimeData(int id, void* data, int size) override;
    int realtimeDataSize(int id) override { return id == 0 || id == 1 ? int(sizeof(float)) : 0; }

    // The rate law of the three rate knobs, Hz (a kink at 0.7).
    static float rateFor(float k);
    float rateTarget(int voice) const { return m_voice[voice % 3].rateTarget; }
    float depthTarget(int voice) const { return m_voice[voice % 3].depthTarget; }
    float baseDelay() const { return m_voice[0].delays[0]; }

protected:
    void onParameter(int index, float) override { apply(index); }
    std::wstring paramText(int index, float value) const override;

private:
    void apply(int index);
    void voiceBlock(int v, const float* x, const float* x2, float* y, int n, float S);

    static constexpr int kBlock = 256;

    float m_maxDepth = 0.004f;
    float m_mode = 0.f;
    float m_mix = 0.6f, m_mixCurrent = 0.f;
    modfx::ChorusGroup m_voice[3]; // one tap each, indexed by Voice
    FiltOnePole m_lp[3];
    PeakDetector m_meter[2];
    float m_wet[3][kBlock] = {};
};
