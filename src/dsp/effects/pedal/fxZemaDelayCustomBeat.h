#pragma once
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/effects/pedal/PedalLaws.h"
#include "dsp/framework/AutoBuffer.h"
#include "dsp/effects/pedal/PedalSplitFx.h"

// Rhythmic delay of a designed delay pedal: sixteen steps (time, level, pan) read as taps off
// one feedback line per channel that repeats at the pattern length, darkened by a tone
// low-pass in the loop. Times arrive in milliseconds. Split writes dry to output 2c and wet
// to output 2c + 1.
class fxZemaDelayCustomBeat : public PedalSplitFx {
public:
    static constexpr int kSteps = 16;
    static constexpr int kNumParams = 57;
    static constexpr float kMaxMs = 6000.f;
    static constexpr double kLineSeconds = 6.0;

    fxZemaDelayCustomBeat();
    void reset() override;
    void onSampleRateChanged() override;
    void capability(FxCapability& cap) override { cap.mode = 2; }
    void process(const ProcessParam& p) override;
    using FxCommon::process;

    float stepDelay(int k) const { return m_fStepDelay[k]; }
    float patternTarget() const { return m_fPattern; }
    int lineLength() const { return m_iLineLen; }

protected:
    void onParameter(int index, float v) override;
    std::wstring paramText(int index, float value) const override;

private:
    void kernel(const ProcessParam& p, bool splitLayout);
    float msToSamples(float ms) const;

    float m_fStepDelay[kSteps] = {};
    float m_fStepLevel[kSteps] = {};
    float m_fStepA[kSteps] = {}, m_fStepB[kSteps] = {};
    float m_fEcho = 0.99881f, m_fFeedback = 0.39304f;
    float m_fPattern = 0.f;
    float m_fToneHz = 14984.f;
    int m_iLineLen = 0;
    struct Channel {
        AutoBuffer line, dry, wet;
        int w = 0;
        double d = 0.0;
        float last = 0.f;
        FiltOnePole tone;
        PedalFx::ShelfPair shelves;
        float tap[kSteps] = {};
    };
    Channel m_ch[2];
};
