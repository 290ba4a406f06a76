#pragma once
#include "dsp/blocks/curves/AudioNonLinearCurve.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/effects/modulation/PhaserFamily.h"

// Six or twelve all-pass stages behind a fixed transistor-like shaper, one swept coefficient,
// feedback from the last stage and a level on the chain's input and output. Wet only.
class fxMoogMF103Phaser : public ParamFx {
public:
    static constexpr int kBlock = 256;

    fxMoogMF103Phaser();
    void onSampleRateChanged() override;
    void reset() override;
    void process(const ProcessParam& p) override;

    float rate() const { return m_rate; }
    float depth() const { return m_depth; }
    float offset() const { return m_offset; }
    float coefficient() const { return m_coef; }
    int stages() const { return m_stages >= 0.5f ? 12 : 6; }
    static float rateFor(float v, bool high);

protected:
    void onParameter(int index, float value) override;
    std::wstring paramText(int index, float value) const override;

    bool processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) override;

private:
    // The driven, filtered and shaped input of n samples into m_work; the sweep's coefficients
    // into m_coefBlock.
    void shape(const float* in, int n);
    void shapePair(fxMoogMF103Phaser& other, const float* in, const float* theirs, int n);
    void sweep(int n);
    // The other's sweep gives the same coefficients as this one's from here on.
    bool sameSweep(const fxMoogMF103Phaser& other) const;
    modfx::ShapedSide side(const float* a, float* out);
    void run(const float* in, float* out, int n);

    float m_levelSmooth = 1.f;
    float m_level = 1.f;
    float m_rate = 1.f;
    float m_depth = -0.225f;
    int m_counter = 0;
    float m_feedback = 0.6f;
    float m_coef = -0.6f;
    float m_offset = -0.6f;
    float m_last = 0.f;
    modfx::AllPassStage m_stage[12];
    float m_stages = 0.f;
    float m_range = 0.f;
    float m_driveSmooth = 0.f;
    float m_drive = 1.f;
    FiltOnePole m_hp;
    AudioNonLinearCurve m_curve;
    // The shaped block: the caller's input stays as it was.
    float m_work[kBlock] = {};
    float m_coefBlock[kBlock] = {};
};
