// Lo-fi amp: a front compressor, an oversampled texture boost, the clean stage set with a
// sample-rate reducer between its multiband stage and its tone stack, the post compressor and
// low- and high-cut shelves at the end.
#include "dsp/blocks/gain/Taper.h"
#include "dsp/blocks/dynamics/zemaOnePostComp.h"
#include "dsp/effects/amps_staged/CleanStages.h"
#include "dsp/effects/modulation/FxSampleRateChanger.h"
#include "dsp/framework/EmbeddedFx.h"
#include "dsp/framework/FxRegistry.h"

#include <algorithm>
#include <iterator>

#include <immintrin.h>

namespace {

using namespace Staged;

constexpr int kKnobs = 7;
constexpr int F = 4;

std::wstring noText(float) { return L""; }

const DSPLib::ParamSpec kTable[kKnobs] = {
    DSPLib::knob(kIndexNames[0], 0.65f), DSPLib::knob(kIndexNames[1], 0.5f),  DSPLib::knob(kIndexNames[2], 0.5f),
    DSPLib::knob(kIndexNames[3], 0.37f), DSPLib::knob(kIndexNames[4], 0.37f), DSPLib::knob(kIndexNames[5], 0.65f),
    DSPLib::knob(kIndexNames[6], 0.5f, 0, noText),
};

namespace texture {
constexpr double pts[] = {0, 0.5, 1};
constexpr double hp[][2] = {{30, 0.7}, {72, 0.6}, {72, 0.6}};
constexpr double g100[] = {0, 2.5, 2.5};
constexpr double g200[] = {0, -2.5, -2.5};
constexpr double g5500[] = {0, -12, -12};
constexpr double g19000[] = {0, -18, -18};
constexpr double gainDb[] = {0, 6, 9};
} // namespace texture

namespace highPass {
constexpr double pts[] = {0, 0.25, 0.38, 0.5, 0.63, 0.75, 1};
constexpr double ls[][3] = {{0, 30, 2.5},   {-13, 45, 3}, {-17, 65, 3.5}, {-20, 78, 3.8},
                            {-22, 90, 4},   {-25, 100, 4}, {-27.5, 115, 4}};
} // namespace highPass

namespace lowPass {
constexpr double pts[] = {0, 0.3, 0.48, 0.57, 0.65, 0.75, 0.83, 1};
constexpr double hs1[][3] = {{-40, 3000, 4},    {-18, 3400, 4},    {-12, 7000, 4},   {-9, 9300, 3.8},
                             {-7, 11300, 3.4},  {-5, 12600, 3.2},  {-3, 14500, 2.6}, {0, 18500, 2}};
constexpr double hs2[][3] = {{-40, 8500, 3.5},  {-18, 9100, 3.5},  {-8, 12200, 3.5}, {-5, 14000, 2.6},
                             {-3, 15200, 2.4},  {-1, 17000, 2.4},  {0, 17000, 2.4},  {0, 17000, 2.4}};
} // namespace lowPass

constexpr RationalClipper kBoostClip =
    RationalClipper::general(0.3f, 0.84139514f, 6.f, 1.f, -0.7f, 0.84139514f, 6.f, 1.f);

// x[i] *= g, four at a time (the compiler leaves this loop scalar).
void scaleBy(float* x, int n, float g)
{
    const __m128 gv = _mm_set1_ps(g);
    int i = 0;
    for (; i + 4 <= n; i += 4) _mm_storeu_ps(x + i, _mm_mul_ps(_mm_loadu_ps(x + i), gv));
    for (; i < n; ++i) x[i] *= g;
}

} // namespace

class ampLoFiAmp : public StagedAmp {
public:
    ampLoFiAmp() : StagedAmp(kTable)
    {
        m_reducer.powerOn(true);
        m_reducer.setParameter(0, 0.f);
        m_front.powerOn(true);
        const float front[] = {0.4f, 0.f, 1.f, 0.f, 0.05f, 0.f};
        for (int i = 0; i < 6; ++i) m_front.setParameter(i, front[i]);
        m_post.powerOn(true);
        const float post[] = {0.1f, 0.05f, 1.f, 0.5f, 0.5f, 1.f / 6.f};
        for (int i = 0; i < 6; ++i) m_post.setParameter(i, post[i]);
        onSampleRateChanged();
        applyDefaults();
        completePowerSwitch(m_reducer);
    }

    void onSampleRateChanged() override
    {
        const float rate = LibCommon::sampleRate;
        m_boostHpIn.setHPF(10.f);
        m_boostHpOut.setHPF(10.f);
        m_boostSection.setFactor(F);
        m_boost.r = kBoostClip;
        m_boost.bias = 0.1f;
        // The bias's constant output is taken out at its source; the high-pass after the
        // section removes it anyway, and a start from silence then needs no time to settle.
        m_boost.rest = kBoostClip(0.1f);
        m_boost.beta = -0.25f;
        m_boost.alpha = sectionCoef(0.001f, F, rate);
        m_boost.gOut = 0.5011872f;
        m_stages.init(rate);
        m_stages.setPreGain(1.f);
        m_stages.brightOn = true;
        // The embedded effects take the rate as their own, fades included.
        for (FxCommon* fx : {static_cast<FxCommon*>(&m_reducer), static_cast<FxCommon*>(&m_front),
                             static_cast<FxCommon*>(&m_post)}) {
            fx->setSampleRate(rate);
            fx->fxOnSampleRateChanged();
        }
        clearState();
    }

    std::wstring getParameterText(int index) override
    {
        return index == 6 ? m_reducer.getParameterText(0) : StagedAmp::getParameterText(index);
    }
    std::wstring getParameterText(int index, float value) override
    {
        // The text of the value asked about, not of the stored one.
        return index == 6 ? m_reducer.getParameterText(0, 1.f - DSPLib::clampParam(value))
                          : StagedAmp::getParameterText(index, value);
    }

protected:
    void onParameter(int index, float v) override
    {
        switch (index) {
        case 0: {
            using namespace texture;
            m_boost.gIn = gain(map(v, pts, gainDb));
            // The high-pass's table holds frequency and Q.
            double f[3], q[3];
            for (int i = 0; i < 3; ++i) f[i] = hp[i][0], q[i] = hp[i][1];
            m_texture.set({{Kind::HP, 0.f, map(v, pts, f), map(v, pts, q)},
                           {Kind::HS, map(v, pts, g100), 100.f, 3.f},
                           {Kind::HS, map(v, pts, g200), 200.f, 2.65f},
                           {Kind::HS, map(v, pts, g5500), 5500.f, 2.5f},
                           {Kind::HS, map(v, pts, g19000), 19000.f, 2.f}});
            break;
        }
        case 1:
            m_front.setParameter(1, v);
            m_front.setParameter(5, float(double(v) * 2.5 / 12.0));
            break;
        case 2:
            m_stages.setBass(float((1.0 - v) * 0.5 + 0.25));
            m_stages.setTreble(float(double(v) * 0.5 + 0.25));
            m_stages.setMiddle(0.5f);
            break;
        case 3: m_highCut.set({tri(Kind::LS, Taper::curve(5, v), highPass::pts, highPass::ls)}); break;
        case 4: {
            const float x = 1.f - Taper::curve(5, v);
            m_lowCut.set({tri(Kind::HS, x, lowPass::pts, lowPass::hs1), tri(Kind::HS, x, lowPass::pts, lowPass::hs2)});
            break;
        }
        case 5: m_stages.setVolume(v); break;
        case 6: m_reducer.setParameter(0, 1.f - v); break;
        default: break;
        }
    }

    void clearState() override
    {
        m_front.reset();
        m_boostHpIn.clearState();
        m_boostSection.clear();
        m_boost.env = 0.f;
        m_boostHpOut.clearState();
        m_texture.clear();
        m_stages.clear();
        m_reducer.reset();
        m_post.reset();
        m_highCut.clear();
        m_lowCut.clear();
    }

    void kernel(const float* in, float* out, int n) override
    {
        float* x = m_mono.data;
        m_front.processBlock(in, x, n);
        // Texture boost.
        m_boostHpIn.HPF_Process(x, x, n);
        m_boostSection.process(x, x, n, [this](float* w, int m) { shifted(w, m, m_boost); });
        // The texture and the preamp's input filters as one line.
        line(x, x, n, m_boostHpOut, m_texture, m_stages.preHpIn, m_stages.preShelves);
        m_stages.preamp(x, n);
        reduce(x, n);
        m_stages.back(x, n);
        scaleBy(x, n, 3.981072f);
        m_post.processBlock(x, x, n);
        m_highCut.process(x, n);
        m_lowCut.process(x, n);
        std::copy(x, x + n, out);
    }

    bool kernelTwin(StagedAmp& other, const float* inA, float* outA, const float* inB, float* outB, int n) override
    {
        auto& o = static_cast<ampLoFiAmp&>(other);
        if (m_boostSection.factor() != o.m_boostSection.factor() ||
            m_stages.preSection.factor() != o.m_stages.preSection.factor() ||
            m_stages.powerSection.factor() != o.m_stages.powerSection.factor())
            return false;
        float* x = m_mono.data;
        float* y = o.m_mono.data;
        m_front.processBlockTwin(o.m_front, inA, x, inB, y, n);
        hpTwin(m_boostHpIn, x, o.m_boostHpIn, y, n);
        m_boostSection.processTwin(o.m_boostSection, x, x, y, y, n,
                                   [&](float* wa, float* wb, int m) { shiftedTwin(wa, m_boost, wb, o.m_boost, m); });
        frontTwin(o, x, y, n);
        reduceTwin(o, x, y, n);
        backTwin(o, x, y, n);
        tailTwin(o, x, y, n);
        // The last line writes the outputs.
        lineTwin(x, outA, y, outB, n, stages(m_highCut, m_lowCut), stages(o.m_highCut, o.m_lowCut));
        return true;
    }

private:
    // The reducer counts its control segments and glides on the stream itself, so it runs
    // straight on the host's pieces: no frame buffer and no added latency. Its power fade is
    // split at its own switch sample.
    void reduce(float* x, int n)
    {
        splitAtSwitch(m_reducer, n, [&](int pos, int len) {
            float* io[1] = {x + pos};
            IFxCommon::ProcessParam p{1, len, io, io, nullptr};
            m_reducer.process(p);
        });
    }

    // reduce(x, n) here and o.reduce(y, n): with both reducers on and no fade or switch due,
    // a process call is the kernel alone, so both run as a pair (the filters in two lanes).
    void reduceTwin(ampLoFiAmp& o, float* x, float* y, int n)
    {
        if (m_reducer.steadyOn() && o.m_reducer.steadyOn()) {
            FxSampleRateChanger::processDirectPair(m_reducer, x, x, o.m_reducer, y, y, n);
            return;
        }
        reduce(x, n);
        o.reduce(y, n);
    }

    // The texture line, then m_stages.frontTwin(o.m_stages, x, x, y, y, n) with the preamp's
    // fused form where it runs. The texture and the preamp's input filters run as one line.
    void frontTwin(ampLoFiAmp& o, float* x, float* y, int n)
    {
        CleanStages& s = m_stages;
        CleanStages& t = o.m_stages;
        lineTwin(x, x, y, y, n, stages(m_boostHpOut, m_texture, s.preHpIn, s.preShelves),
                 stages(o.m_boostHpOut, o.m_texture, t.preHpIn, t.preShelves));
        s.preSection.processTwin(t.preSection, x, x, y, y, n,
                                 [&](float* wa, float* wb, int m) { s.preampPassTwin(t, wa, wb, m); });
        s.mb.processTwin(t.mb, s.preHpOut, t.preHpOut, x, y, n);
    }

    // m_stages.backTwin(o.m_stages, x, y, n) with the power stage's fused form where it runs.
    void backTwin(ampLoFiAmp& o, float* x, float* y, int n)
    {
        CleanStages& s = m_stages;
        CleanStages& t = o.m_stages;
        if (s.brightOn && t.brightOn) {
            // The bright shelf in the stack's line.
            lineTwin(x, x, y, y, n, stages(s.stack, s.bright), stages(t.stack, t.bright));
        } else {
            bankTwin(s.stack, x, t.stack, y, n);
            if (s.brightOn) s.bright.process(x, n);
            if (t.brightOn) t.bright.process(y, n);
        }
        s.powerSection.processTwin(t.powerSection, x, x, y, y, n, [&](float* wa, float* wb, int m) {
            if (!pushPullHpJoint(wa, s.push, s.powerInnerHp, wb, t.push, t.powerInnerHp, m, m >= 64))
                pushPullHpTwin(wa, s.powerSection.scratch(), s.push, s.powerInnerHp, wb, t.powerSection.scratch(),
                               t.push, t.powerInnerHp, m);
        });
    }

    // The output high-pass, the transformer, the gain and the post compressors of both
    // channels; the high-passes' chains in the envelopes' loop where postTailTwin runs.
    void tailTwin(ampLoFiAmp& o, float* x, float* y, int n)
    {
        CleanStages& s = m_stages;
        CleanStages& t = o.m_stages;
        if (postTailTwin(s.powerOutHp, s.transformer, m_post, x, t.powerOutHp, t.transformer, o.m_post, y, 3.981072f,
                         n))
            return;
        hpTwin(s.powerOutHp, x, t.powerOutHp, y, n);
        TransformerStage::processTwin(s.transformer, x, x, t.transformer, y, y, n);
        scaleBy(x, n, 3.981072f);
        scaleBy(y, n, 3.981072f);
        m_post.processBlockTwin(o.m_post, x, x, y, y, n);
    }

    zemaOnePostComp m_front, m_post;
    FiltOnePole m_boostHpIn, m_boostHpOut;
    OversampledSection m_boostSection;
    ShiftedStage m_boost;
    Bank<5> m_texture;
    CleanStages m_stages;
    FxSampleRateChanger m_reducer;
    Bank<1> m_highCut;
    Bank<2> m_lowCut;
};

OV_REGISTER_FX(ampLoFiAmp);
