// Class-A combo with a volume knob that re-voices and drives the preamp, two interacting tone
// knobs, the combos' gentle multiband dynamics, a cut control after the transformer, and the
// post compressor.
#include "dsp/blocks/dynamics/zemaOnePostComp.h"
#include "dsp/effects/amps_staged/StagedAmp.h"
#include "dsp/effects/amps_staged/StagedShared.h"
#include "dsp/framework/FxRegistry.h"

namespace {

using namespace Staged;

// Shapes the input with fixed and knob-driven filters, clips it in two cascaded stages, and passes
// it through dynamics and tone filters to a push-pull power stage and its tail. onParameter()
// turns knob positions into coefficients and gains, and the audio path runs on those stored
// values. kernel() and kernelTwin() run the same chain on one or two channels, using m_mono as the
// work buffer and TwinKernels for the non-linear parts. The constructor lays the fixed filters
// with onSampleRateChanged() before applyDefaults() sets the knob-driven ones.
constexpr int kKnobs = 5;
constexpr int F = 4;
constexpr float kOutputGain = 0.8222427f;

// The order here is the index order onParameter() switches on. Index 3 starts at 0, where every
// gain in the cut tables is 0 dB, so the cut begins flat.
const DSPLib::ParamSpec kTable[kKnobs] = {
    DSPLib::knob(kIndexNames[0], 0.366f), DSPLib::knob(kIndexNames[1], 0.5f), DSPLib::knob(kIndexNames[2], 0.5f),
    DSPLib::knob(kIndexNames[3], 0.f),    DSPLib::knob(kIndexNames[4], 0.5f),
};

// Volume: the shared shelves and drive, here with a stage-2 output gain too.
namespace vol {
// Each table below holds one row per point, in dB, Hz and slope order for the shelves. At 0.5 both
// shelves and both gains are 0 dB, which makes that position the reference for the others.
constexpr double pts[] = {0, 0.1, 0.25, 0.38, 0.5, 0.7167, 0.8214, 1};
constexpr double hs1[][3] = {{1.42, 250, 4.9}, {1.42, 250, 4.9}, {1.42, 240, 4.7}, {0.88, 185, 3.2},
                             {0, 180, 2},      {2.6, 180, 2},    {1.72, 150, 2.4}, {0.5, 70, 2.4}};
constexpr double hs2[][3] = {{9.55, 7400, 1.3}, {9.55, 7400, 1.3}, {7.55, 7800, 1.58}, {3.55, 6500, 1.65},
                             {0, 5800, 1.6},    {-4.5, 5800, 1.6}, {-13.2, 4500, 2.15}, {-11, 5200, 1.57}};
constexpr double g1Db[] = {-40, -28.5, -18.75, -6.37, 0, 3, 13.5, 17.3};
// Falls as g1Db rises: at 0 the first stage gets -40 dB while the second gives back 12 dB, and
// from 0.5 up only the first stage's drive and the shelves still move.
constexpr double g2Db[] = {12, 11, 5, 0.6, 0, 0, 0, 0};
} // namespace vol

namespace cut {
constexpr double pts[] = {0, 0.25, 0.38, 0.5, 0.63, 0.75, 0.87, 1};
constexpr double a[][3] = {{0, 33, 0.62},    {1.45, 33, 0.62}, {1.64, 32, 0.48}, {1.7, 30, 0.44},
                           {1.75, 30, 0.44}, {1.35, 32, 0.5},  {1.18, 30, 0.5},  {1.3, 30, 0.5}};
constexpr double b[][3] = {{0, 115, 1.1},    {-0.75, 115, 1.1}, {-0.75, 115, 1.2}, {-0.6, 112, 1.3},
                           {-0.7, 112, 1.3}, {-0.75, 112, 1.3}, {-0.8, 112, 1.3},  {-0.85, 112, 1.1}};
// Does most of the cutting. The shelf deepens from 0 to -24 dB while its corner climbs from 400 to
// 4300 Hz, so the loss moves up the band as it grows.
constexpr double hs[][3] = {{0, 400, 1.5},    {-0.4, 400, 1.5}, {-0.8, 400, 1.5},  {-1.35, 430, 1.5},
                            {-2.2, 565, 1.9}, {-4.4, 780, 2.4}, {-9.6, 1400, 2.4}, {-24, 4300, 2}};
constexpr double c[][3] = {{0, 350, 0.7}, {0, 350, 0.7},   {0, 350, 0.7},   {0, 350, 0.7},
                           {0, 350, 0.7}, {0.1, 350, 0.7}, {0.4, 350, 0.7}, {0.82, 450, 0.6}};
} // namespace cut

namespace master {
constexpr double pts[] = {0, 0.05, 0.1, 0.38, 0.5, 0.63, 0.75, 1};
// Holds gain and slope only; the corner stays at 24 Hz and is supplied in onParameter().
constexpr double hsA[][2] = {{0, 2.2}, {0, 2.2}, {0, 2.2}, {0, 2.2}, {0, 2.2}, {1.8, 2.2}, {5.65, 2.5}, {4.3, 2.5}};
constexpr double hsB[][3] = {{1.21, 280, 3.5}, {1.21, 280, 3.5}, {1.21, 250, 3.5}, {0.58, 215, 2.9},
                             {0, 125, 2},      {-0.8, 125, 2},   {-2.65, 110, 1.8}, {-2.48, 130, 2.1}};
constexpr double hsC[][3] = {{0.85, 7000, 2.8}, {0.85, 7000, 2.8}, {0.7, 7000, 3},     {0.4, 10000, 1.8},
                             {0, 10000, 1.6},   {-0.25, 10000, 1.6}, {-1.05, 10000, 1.6}, {-1, 8200, 2}};
constexpr double gainDb[] = {-120.7, -22.7, -13.5, -3.7, 0, 0.5, 1.75, 3.65};
} // namespace master

} // namespace

class ampDC30RMST : public StagedAmp {
public:
    ampDC30RMST() : StagedAmp(kTable)
    {
        // The compressor settings are fixed here, as no knob case touches m_post.
        m_post.powerOn(true);
        m_post.setParameter(0, 0.1f);
        m_post.setParameter(1, 0.05f);
        m_post.setParameter(2, 1.f);
        m_post.setParameter(3, 0.5f);
        m_post.setParameter(4, 0.5f);
        m_post.setParameter(5, 1.f / 6.f);
        onSampleRateChanged();
        applyDefaults();
    }

    void onSampleRateChanged() override
    {
        const float rate = LibCommon::sampleRate;
        m_hp5.setHPF(5.f);
        m_preFixed.set({{Kind::LS, -36.f, 70.f, 2.15f}, {Kind::HS, 4.4f, 5000.f, 1.7f}, {Kind::HS, 3.f, 4000.f, 3.f}});
        m_preSection.setFactor(F);
        m_stage1.r = RationalClipper::general(0.27f, 0.41f, 1.f, 0.41f, -1.f, 7.5f, 1.f, 7.5f);
        m_stage2.r = RationalClipper::general(0.2f, 1.6f, 1.f, 1.6f, -1.f, 1.5f, 1.f, 1.5f);
        // The coefficient takes F as well as the rate, since the envelope advances once per
        // oversampled sample. Only stage 2 is given alpha and beta here.
        m_stage2.alpha = sectionCoef(0.001f, F, rate);
        m_stage2.beta = -0.25f;
        m_preOutHp.setHPF(10.f);
        setupBluesMultiband(m_mb, rate);
        m_mbPost.set({{Kind::PK, 6.f, 100.f, 1.2f}, {Kind::PK, 4.f, 60.f, 1.8f}});
        m_stackFixed.set({{Kind::LS, 4.f, 270.f, 4.f}, {Kind::HS, -7.5f, 570.f, 3.8f}, {Kind::HS, 14.f, 1300.f, 3.2f}});
        m_powerSection.setFactor(F);
        m_push.setCurveInfo(50.f, 50.f);
        m_push.setPreGainConst(0.3548134f);
        m_push.setPostGainConst(1.584893f);
        m_push.setDynamicBiasAttack(sectionCoef(0.001f, F, rate));
        m_push.setBiasLimit(0.25f);
        m_push.setDynamicBiasGain(-0.8f);
        // This filter runs inside the oversampled section, where a corner set for the base rate
        // lands F times higher: 20 / 4 = 5 Hz as set gives 20 Hz in effect.
        m_powerInnerHp.setHPF(20.f / F);
        m_powerOutHp.setHPF(30.f);
        m_transformer.setShape(3.f, 0.4f);
        m_transformer.setDelayForRate(rate);
        m_post.onSampleRateChanged();
        // Comes last so that no filter history or envelope from the previous rate runs through the
        // new coefficients.
        clearState();
    }

protected:
    void onParameter(int index, float v) override
    {
        switch (index) {
        case 0:
            m_volume.set({tri(Kind::HS, v, vol::pts, vol::hs1), tri(Kind::HS, v, vol::pts, vol::hs2)});
            // Both stages write the negated clipper output; the two negations cancel.
            m_stage1.gIn = gain(map(v, vol::pts, vol::g1Db)) * 13.335215f;
            m_stage1.gOut = -1.f;
            // At v = 0 the 12 dB entry is a factor of about 3.98, so the output gain is about -2;
            // from 0.5 up it stays at -0.501.
            m_stage2.gOut = -0.5011872f * gain(map(v, vol::pts, vol::g2Db));
            break;
        case 1:
        case 2: {
            // Both knobs are read through param() instead of v, because every section depends on
            // the pair and a move of either one must rebuild them all.
            const float t1 = param(1), t2 = param(2);
            Design s1[3], s2[3];
            chime::chimeSections(t1, t2, s1, s2);
            // Six sections come from chimeSections() and the seventh is a 600 Hz low shelf driven
            // by the second knob alone. It is flat up to 0.5, then adds 3.5 dB at 0.75 and 7 dB at
            // 1.
            m_tone.set({s1[0], s1[1], s1[2], s2[0], s2[1], s2[2],
                        {Kind::LS, t2 > 0.5f ? 14.f * (t2 - 0.5f) : 0.f, 600.f, 4.f}});
            break;
        }
        case 3:
            m_cut.set({tri(Kind::PK, v, cut::pts, cut::a), tri(Kind::PK, v, cut::pts, cut::b),
                       tri(Kind::HS, v, cut::pts, cut::hs), tri(Kind::PK, v, cut::pts, cut::c)});
            break;
        case 4: {
            using namespace master;
            double g[8], q[8];
            // map() takes flat arrays, so the two columns are split first. The 8 must match the
            // row count of hsA and the length of pts.
            for (int i = 0; i < 8; ++i) g[i] = hsA[i][0], q[i] = hsA[i][1];
            m_master.set({{Kind::HS, map(v, pts, g), 24.f, map(v, pts, q)}, tri(Kind::HS, v, pts, hsB),
                          tri(Kind::HS, v, pts, hsC)});
            // The master level goes in ahead of the push-pull curve, so it sets how hard that
            // stage is driven as well as the loudness. The lowest entry, -120.7 dB, is tiny but
            // not zero.
            m_push.setPreGain(gain(map(v, pts, gainDb)));
            break;
        }
        default: break;
        }
    }

    void clearState() override
    {
        m_hp5.clearState();
        m_preFixed.clear();
        m_volume.clear();
        m_preSection.clear();
        m_stage1.env = m_stage2.env = 0.f;
        m_preOutHp.clearState();
        m_mb.clear();
        m_mbPost.clear();
        m_stackFixed.clear();
        m_tone.clear();
        m_master.clear();
        m_powerSection.clear();
        m_push.reset();
        m_powerInnerHp.clearState();
        m_powerOutHp.clearState();
        m_transformer.clear();
        m_cut.clear();
        m_post.reset();
    }

    void kernel(const float* in, float* out, int n) override
    {
        // The signal is worked on in m_mono and out is written only by the last call, after in has
        // been fully read.
        float* x = m_mono.data;
        line(in, x, n, m_hp5, m_preFixed, m_volume);
        TwinKernels::shiftedPairPre(*this, x, n);
        line(x, x, n, m_mbPost, m_stackFixed, m_tone, m_master);
        TwinKernels::compTail(*this, &ampDC30RMST::m_cut, kOutputGain, x, out, n);
    }

    bool kernelTwin(StagedAmp& other, const float* inA, float* outA, const float* inB, float* outB, int n) override
    {
        // The cast is unchecked: the caller must pass another instance of this same class, and a
        // distinct one, since each channel works in its own m_mono and filter states.
        auto& o = static_cast<ampDC30RMST&>(other);
        // Returns before any buffer or state is touched, so the caller can still run the two
        // channels one by one.
        if (!TwinKernels::sameFactors(*this, o)) return false;
        float* x = m_mono.data;
        float* y = o.m_mono.data;
        // The stage lists here and below must keep the same members in the same order as kernel(),
        // or paired and single processing would sound different.
        lineBoth(*this, o, inA, x, inB, y, n, [](auto& c) { return stages(c.m_hp5, c.m_preFixed, c.m_volume); });
        TwinKernels::shiftedPairPreTwin(*this, o, x, y, n);
        lineBoth(*this, o, x, y, n, [](auto& c) { return stages(c.m_mbPost, c.m_stackFixed, c.m_tone, c.m_master); });
        TwinKernels::compTailTwin(*this, o, &ampDC30RMST::m_cut, kOutputGain, outA, outB, n);
        return true;
    }

    // TwinKernels receives the object itself and finds the sections, stages and filters by member
    // name, so renaming one of them means changing it there too.
    friend struct Staged::TwinKernels;

private:
    FiltOnePole m_hp5, m_preOutHp, m_powerInnerHp, m_powerOutHp;
    Bank<3> m_preFixed, m_stackFixed, m_master;
    Bank<2> m_volume, m_mbPost;
    OversampledSection m_preSection, m_powerSection;
    ShiftedStage m_stage1, m_stage2;
    Multiband m_mb;
    Bank<7> m_tone;
    Bank<4> m_cut;
    NonLinearPushPull m_push;
    TransformerStage m_transformer;
    zemaOnePostComp m_post;
};

OV_REGISTER_FX(ampDC30RMST);
