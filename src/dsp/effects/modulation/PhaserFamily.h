#pragma once
#include "dsp/effects/modulation/ModulationUtil.h"
#include "dsp/framework/ParamFx.h"

// Four first-order all-pass stages in series sharing one swept coefficient, with feedback from
// the last stage to the chain input. The output is the chain alone (no dry signal).
namespace modfx {

struct AllPassStage {
    double xPrev = 0.0;
    double yPrev = 0.0;
    float tick(float x, float a) {
        const double da = a;
        const float y = flush(float(da * double(x) + xPrev - da * yPrev));
        xPrev = x;
        yPrev = y;
        return y;
    }
};

struct PhaserChannel {
    AllPassStage stages[4];
    float last = 0.f;
    int counter = 0;
    void clearStages() {
        for (auto& s : stages) s = AllPassStage{};
    }
};

// One side of a paired chain run: a channel's stages and feedback memory, its n coefficients,
// input and output, and its input law.
struct PhaserSide {
    PhaserChannel* c;
    const float* a;
    const float* in;
    float* out;
    float g, fb;
    double fbBoost;
    bool boosted;
};
// Two four-stage chains at once (independent; each the stages' own arithmetic, so the result is
// what one chain at a time gives). The sides' buffers must not overlap across sides.
void phaserPair(const PhaserSide& s0, const PhaserSide& s1, int n);

// One side of the shaped phaser's chain (6 or 12 stages): stage memories, feedback memory and
// level glide (kept by the owner), the level's target, feedback, shaped input, coefficients, output.
struct ShapedSide {
    AllPassStage* stages;
    float* last;
    float* level;
    float target, fb;
    const float* work;
    const float* a;
    float* out;
};
void shapedPair(int stages, const ShapedSide& s0, const ShapedSide& s1, int n);

// The chains take fused multiply-adds where the CPU has AVX2 and FMA, with the same bits as the
// plain sums (see AllPassPairKernel.inc); off turns them off for tests (on is refused without FMA).
bool fusedAllPass();
void setFusedAllPass(bool on);

// convertAllPass over a block, four at a time.
void convertAllPassBlock(float* a, int n, float fs);

// Keeps a coefficient designed at 44100 Hz at the same break frequency at rate fs.
inline float convertAllPass(float a, float fs) {
    if (fs == 44100.f) return a;
    const float k = (1.f - a) / (1.f + a) * fs / 44100.f;
    return (1.f - k) / (1.f + k);
}

} // namespace modfx

// Shared body of the four-stage phasers; each model sets its knobs, constants and LFO shape.
class FourStagePhaserBase : public ParamFx {
public:
    static constexpr float kOffset = -0.6f;

    void reset() override;
    void onSampleRateChanged() override { reset(); }
    void process(const ProcessParam& p) override;
    void capability(FxCapability& cap) override { cap.mode = m_stereo ? 2 : 1; }

    // Settled values for tests.
    float rate() const { return m_rate; }
    float depth() const { return m_depth; }
    float feedback() const { return m_feedback; }
    // The coefficient of the last processed sample.
    float coefficient() const { return m_coef; }
    // The coefficient the stages use for LFO value s at the current rate.
    float coefficientFor(float s) const;

protected:
    FourStagePhaserBase(std::span<const DSPLib::ParamSpec> table, bool stereo, bool doubleCoef)
        : ParamFx(table), m_stereo(stereo), m_doubleCoef(doubleCoef) {}
    void onParameter(int index, float) override { apply(index); }
    virtual void apply(int index) = 0;
    // LFO value in -1..1 at counter n.
    virtual float lfo(int n, float fs) const;
    // Feedback scale of the current shape.
    virtual bool boostedFeedback() const { return false; }
    // The LFO is the plain sine (lfo() of the base).
    virtual bool sineLfo() const { return true; }
    void sweep(modfx::PhaserChannel& c, float* a, int n, float fs);
    void run(modfx::PhaserChannel& c, const float* in, float* out, int n, float fs);
    void run2(const float* in0, const float* in1, float* out0, float* out1, int n, float fs);
    modfx::PhaserSide side(modfx::PhaserChannel& c, const float* a, const float* in, float* out) const;
    bool processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) override;

    bool m_stereo;
    bool m_doubleCoef;
    // The plain phaser uses its coefficient as it stands at every rate.
    bool m_convert = true;
    float m_inputGain = 1.f;
    float m_rate = 1.f;
    float m_depth = -0.35f;
    float m_feedback = 0.6f;
    float m_coef = kOffset;
    modfx::PhaserChannel m_ch[2];
};

class FxPhaser : public FourStagePhaserBase {
public:
    FxPhaser();
protected:
    void apply(int index) override;
};

class FxOrangePhaser : public FourStagePhaserBase {
public:
    FxOrangePhaser();
protected:
    void apply(int index) override;
};

class FxPhaserPro : public FourStagePhaserBase {
public:
    enum Shape { NORM = 1, FALL = 2, RISE = 3, STEP = 4 };
    FxPhaserPro();
    int shape() const { return m_shape; }
    static int shapeFor(float v);
protected:
    void apply(int index) override;
    float lfo(int n, float fs) const override;
    bool boostedFeedback() const override { return m_shape != NORM; }
    bool sineLfo() const override { return m_shape != RISE && m_shape != FALL && m_shape != STEP; }
    int m_shape = NORM;
};

class fxMutronPhaserII : public FourStagePhaserBase {
public:
    fxMutronPhaserII();
protected:
    void apply(int index) override;
};
