#pragma once
#include <array>
#include <vector>

#include "dsp/blocks/resample/FiltAliasing.h"
#include "dsp/blocks/filters/BiquadJumpFade.h"
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/blocks/curves/NonLinearRational.h"
#include "dsp/blocks/curves/NonLinearPushPull.h"
#include "dsp/blocks/designer/PowerampMasterKnob.h"
#include "dsp/effects/amps_designer/DesignerStage.h"
#include "dsp/framework/ParamFx.h"

// The second engine's tube power stage, four times oversampled: DC blockers, a push-pull or
// single-ended curve with a dynamic bias, post filters and four EQ bands at the high rate.
// A plain member block; it designs at its own stored rate and leaves the process-wide rate
// alone.
class PowerampTubeStages {
public:
    static constexpr int kFactor = 4;
    PowerampTubeStages();

    void setSampleRate(float rate);
    float getSampleRate() const { return m_rate; }
    void setPreDC(float hz);
    void setPostDC(float hz);
    void setCurveInfoSE(float a, float b, float c, float d, float e);
    void setCurveInfoPP(float a, float b);
    void setFixedBias(float v);
    void setDynamicBiasGain(float v);
    void setDynamicBiasAttack(float c);
    void setBiasLimit(float v);
    void setPreGain(float v);
    void setPostGain(float v);
    void setPostHPF(float hz, bool on);
    void setPostLPF(float hz, bool on);
    void setPostEQ4(int band, float gainDb, float hz, float q, int type, bool on);
    void setPowerampTubeStageType(int type) { m_stageType = type; }
    void resetAllPostFilters();
    void onSampleRateChanged();
    // Zeroes both curves' envelopes; clearState also clears every filter history.
    void reset();
    void clearState();
    // in and out may be the same buffer.
    void process(const float* in, float* out, int n);
    // a.process(xa, xa, n) and b.process(xb, xb, n) in one pass: the push-pull envelopes and the
    // final low-passes of the two run side by side (the same arithmetic per stage).
    static void processPair(PowerampTubeStages& a, float* xa, PowerampTubeStages& b, float* xb, int n);

private:
    struct Band {
        float gain = 0.f, hz = 100.f, q = 0.7f;
        int type = 0;
        bool on = false;
        int kind = 0; // the type of the design in use (another type keeps the last)
    };
    void designBand(int k);
    void chunk(const float* in, float* out, int n);
    // The chunk's parts: DC removal and raising into m_over; the curve; the post filters and
    // bands; the final low-pass; the way down and DC removal.
    void raise(const float* in, float* out, int n);
    void curve(int nF);
    void post(int nF);
    void finalOne(int nF);
    void lower(float* out, int n);
    // Their parts without the high-passes that the pair runs side by side.
    void upOnly(const float* out, int n);
    void bands(int nF);
    void downOnly(float* out, int n);
    static void postPair(PowerampTubeStages& a, PowerampTubeStages& b, int nF);

    FiltAliasing m_aaUp, m_aaDown;
    int m_stageType = 0;
    float m_rate;
    float m_preDC = 10.f, m_postDC = 10.f, m_postHp = 10.f, m_postLp = 10000.f;
    bool m_postHpOn = false, m_postLpOn = false;
    NonLinearRational m_se;
    NonLinearPushPull m_pp;
    std::vector<float> m_over;
    FiltOnePole m_dcPre, m_dcPost, m_hp, m_lp;
    Band m_band[4];
    FiltBiquad m_eq[4], m_final;
    // A band's frequency may jump to 10 Hz with a Q of 40: its memory would ring there.
    BiquadJumpFade m_fade[4];
    // The final low-pass's history (x2, x1, y2, y1), run here so two stages can share a register.
    float m_finalHist[4] = {};
};

// The second engine's power amp: the master-volume stage, the tube stage, the master's post
// gain. Beyond the first three knobs its parameters are design values in physical units.
class zemaOnePoweramp : public ParamFx {
public:
    static constexpr int kNumParams = 38;
    zemaOnePoweramp();

    void reset() override;
    void process(float** in, float** out, int frames) override;
    bool processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) override;
    void onSampleRateChanged() override;

private:
    void onParameter(int index, float k) override;
    std::wstring paramText(int index, float k) const override;
    void kernel(const float* in, float* out, int n);

    std::array<DSPLib::ParamSpec, kNumParams> m_rows{};
    PowerampMasterKnob m_master;
    PowerampTubeStages m_tubes;
    float m_postGain = 1.f;
    std::vector<float> m_work;
};
