#pragma once
#include <vector>

#include "dsp/effects/amps_designer/DesignerSlotBank.h"
#include "dsp/effects/amps_designer/DesignerStage.h"
#include "dsp/framework/ParamFx.h"

// The second engine's tone stack: one of five classic stacks, a fixed baseline voicing and
// Bass, Mid and Treble sections whose slots follow the knobs (bass-mid-treble for four models,
// bass-treble for the fifth).
class zemaOneTonestack : public ParamFx {
public:
    static constexpr int kNumParams = 5;
    static constexpr int kNumModels = 5;
    zemaOneTonestack();

    void reset() override;
    void process(float** in, float** out, int frames) override;
    bool processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) override;
    bool getBinaryData(int id, void* buffer, int size) override;
    int getBinaryDataSize(int id) override { return id == 0 ? 4 : 0; }

    void setToneStackModel(int model);
    int model() const { return m_model; }
    float mid1Gain() const { return m_mid1Gain; }
    float mid2Gain() const { return m_mid2Gain; }
    const Designer::SlotBank& section(int s) const { return m_section[s]; }

private:
    void onParameter(int index, float k) override;
    std::wstring paramText(int index, float k) const override;
    void initBaseline();
    void setToneStackBMT();
    void setToneStackBT();
    void updateToneStackDiff();
    void kernel(const float* in, float* out, int n);
    // a.kernel(ina, outa, n) and b.kernel(inb, outb, n), each bank beside its twin.
    static void kernelPair(zemaOneTonestack& a, const float* ina, float* outa, zemaOneTonestack& b, const float* inb,
                           float* outb, int n);

    float m_bass = 0.5f, m_mid = 0.5f, m_treble = 0.5f, m_tone = 0.5f;
    float m_lastBass = -1.f, m_lastMid = -1.f, m_lastTreble = -1.f;
    int m_model = 0, m_topology = 0;
    bool m_splitShape = false; // the banks fit SlotBank::processSplitShaped (set with the knobs)
    float m_mid1Gain = 0.f, m_mid2Gain = 0.f;
    Designer::SlotBank m_baseline;
    Designer::SlotBank m_section[5]; // bass, mid 1, mid 2, treble, tone (never configured)
    std::vector<float> m_work, m_mid2; // mid 1 runs on the work buffer
};
