#pragma once
#include "dsp/effects/reverb/SpringCompCore.h"

// 63-style spring reverb: decay, mix and tone over a fixed 56 ms chirp echo. Also the built-in
// spring of an amplifier model, which calls process() in place on its mono buffer.
class Fx63SpringZede2 : public SpringCompCore {
public:
    static constexpr int kNumParams = 3;
    static constexpr float kTargetDelay = 1235.f;

    Fx63SpringZede2();

    void reset() override;
    void onSampleRateChanged() override;
    void process(float** in, float** out, int frames) override;
    // Both channels' instances in one pass (their chirp cascades on one front).
    bool processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) override;

    float lowToneGain() const { return m_lowDb; }
    float highToneGain() const { return m_highDb; }

protected:
    void onParameter(int index, float) override { apply(index); }

private:
    void apply(int index);
    void reapplyParameters() override;

    float m_lowDb = 0.f, m_highDb = 0.f;
};
