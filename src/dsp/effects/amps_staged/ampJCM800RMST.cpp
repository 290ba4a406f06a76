// Single-channel British lead amp: treble-lifted two-stage preamp, multiband dynamics, two
// cross-faded mid branches, push-pull power stage with presence and master filter groups.
#include "dsp/blocks/dynamics/zemaOnePostComp.h"
#include "dsp/effects/amps_staged/StagedAmp.h"
#include "dsp/effects/amps_staged/StagedShared.h"
#include "dsp/framework/FxRegistry.h"

namespace {

using namespace Staged;

// Shapes the input with fixed and volume-dependent filters, distorts it in an oversampled preamp,
// then runs multiband dynamics, the tone stack and the presence and master filters before an
// oversampled power stage and compressor. onSampleRateChanged sets the fixed values and
// onParameter the knob-dependent ones, by looking up breakpoint tables. The signal stays in m_mono
// until the tail writes the output. The oversampled parts are run by TwinKernels, which is handed
// the whole amp and works on its members. kernel and kernelTwin must keep the same order of
// stages.
constexpr int kKnobs = 6;
constexpr int F = 4;

const DSPLib::ParamSpec kTable[kKnobs] = {
    DSPLib::knob(kIndexNames[0], 0.6f), DSPLib::knob(kIndexNames[1], 0.5f), DSPLib::knob(kIndexNames[2], 0.6f),
    DSPLib::knob(kIndexNames[3], 0.6f), DSPLib::knob(kIndexNames[4], 0.5f), DSPLib::knob(kIndexNames[5], 0.6f),
};

namespace vol {
// Row i of each table in this namespace belongs to pts[i], so a new breakpoint needs a new row in
// all of them. Shelf rows hold gain in dB, frequency and Q; lsD leaves out Q, which the caller
// supplies. At 0.5 all gains are 0 dB, so the volume filters are flat there.
constexpr double pts[] = {0, 0.25, 0.38, 0.5, 0.75, 1};
constexpr double lsA[][3] = {{7.5, 30, 4.5}, {4, 30, 4.5}, {2, 30, 4}, {0, 250, 3}, {1.6, 500, 1.8}, {8.2, 600, 1.8}};
constexpr double hsB[][3] = {{1.9, 5500, 2.4}, {1.5, 5000, 2.8}, {0.7, 3700, 2.6},
                             {0, 3000, 2.2},   {0, 3000, 2.2},   {-5, 3000, 2.2}};
constexpr double hsC[][3] = {{5, 14200, 2}, {3.2, 13000, 2.2}, {2.2, 9000, 2.6},
                             {0, 7500, 2.3}, {-8, 6800, 2.3},  {-4, 6000, 2.3}};
constexpr double lsD[][2] = {{0, 40}, {0, 40}, {0, 40}, {0, 40}, {-6, 50}, {-28, 50}};
// The lowest setting is -16.1 dB, not silence. Towards the top the drive rises to +13 dB while lsD
// cuts the lows by up to 28 dB, which keeps bass from swamping the clipping stages.
constexpr double gainDb[] = {-16.1, -7.7, -3.85, 0, 10, 13};
} // namespace vol

namespace master {
constexpr double pts[] = {0, 0.1, 0.25, 0.38, 0.5, 0.75, 1};
constexpr double ls1[][3] = {{8.7, 30, 4.3}, {5.6, 30, 4.3}, {3.2, 30, 4.3}, {3.2, 30, 4.3},
                             {3.2, 30, 4.3}, {12, 30, 3},    {15, 47, 3.5}};
constexpr double ls2[][3] = {{0, 280, 3.5}, {0, 280, 3.5}, {0, 280, 3.5}, {0, 280, 3.5},
                             {0, 280, 3.5}, {0, 280, 3.5}, {4.6, 500, 3}};
constexpr double pk[][3] = {{0, 125, 1.3}, {0, 125, 1.3},    {0, 125, 1.3},   {0, 125, 1.3},
                            {0, 125, 1.3}, {-0.5, 115, 1.2}, {-2.3, 115, 1.2}};
// Zero on the knob still passes signal at -30 dB, and 0.5 is unity.
constexpr double gainDb[] = {-30, -12, -6, -3, 0, 6, 10};
} // namespace master

// Breakpoints shared by the bass, treble and first mid branch tables, which therefore need seven
// rows each; the second mid branch brings its own points.
constexpr double kP7[] = {0, 0.2, 0.4, 0.5, 0.6, 0.8, 1};

namespace bass {
constexpr double pk1[][3] = {{-9.2, 47, 0.22}, {-6, 44, 0.26}, {-1.5, 42, 0.3},  {0, 42, 0.3},
                             {0.5, 60, 0.5},   {2.6, 30, 0.23}, {3.3, 30, 0.23}};
constexpr double pk2[][3] = {{1.6, 760, 0.7},  {1.3, 620, 0.7},  {0.2, 500, 0.8},  {0, 500, 0.8},
                             {-0.4, 500, 0.8}, {-0.7, 450, 0.7}, {-0.75, 450, 0.7}};
constexpr double pk3[][2] = {{0, 100}, {-0.35, 1300}, {-0.3, 1100}, {0, 1100}, {-0.3, 1100}, {-0.3, 1100}, {-0.2, 1100}};
constexpr double groupDb[] = {-0.15, -0.2, -0.25, 0, 0, 0, 0};
} // namespace bass



} // namespace

class ampJCM800RMST : public StagedAmp {
public:
    ampJCM800RMST() : StagedAmp(kTable)
    {
        m_post.powerOn(true);
        onSampleRateChanged();
        applyDefaults();
    }

    void onSampleRateChanged() override
    {
        const float rate = LibCommon::sampleRate;
        m_hp5.setHPF(5.f);
        m_preIn.set({{Kind::LS, -12.f, 480.f, 1.5f}, {Kind::HS, 16.5f, 3600.f, 2.f}, {Kind::HP, 0.f, 200.f, 0.7f}});
        m_preSection.setFactor(F);
        // This filter runs inside the oversampled section but its corner is set without the
        // factor, so the frequency is divided by F: 7.5 / 4 = 1.875. The bank on the next line is
        // given F as an argument instead and takes its frequencies undivided.
        m_preInnerHp.setHPF(7.5f / F);
        m_preInner.set({{Kind::LS, -5.7f, 980.f, 2.f}, {Kind::HP, 0.f, 100.f, 1.f}}, F);
        m_stage1.setCurveInfo(0.4f, 0.3f, -2.5f, -1.f, 1.f);
        m_stage1.setPreGainConst(15.8489332f);
        m_stage2.setCurveInfo(0.5f, 0.4f, -0.6f, -0.5f, 1.f);
        // The coefficient is worked out for the oversampled rate, as the stage is stepped F times
        // per host sample; otherwise the 1 ms would shrink to a quarter.
        m_stage2.setDynamicBiasAttack(sectionCoef(0.001f, F, rate));
        m_stage2.setPostGainConst(0.5011872f);
        m_preOutHp.setHPF(10.f);
        m_mbPre.set({{Kind::PK, 6.f, 80.f, 0.7f}});
        m_mb.setSplit(8000.f, 100.f, 0.7f);
        m_mb.band[0].setTimes(0.003f, 0.015f, rate);
        m_mb.band[0].ratio = 1.5f;
        // -26.0206 dB is a level of 0.05, and the -33.9794 dB further down is 0.02. The make-up
        // gains of the other two bands are about 9 dB and 4 dB.
        m_mb.band[0].setKnee(-26.0206f, 1.f);
        m_mb.band[1].setTimes(0.003f, 0.03f, rate);
        m_mb.band[1].ratio = 5.f;
        m_mb.band[1].setKnee(-26.0206f, 1.f);
        m_mb.band[1].makeUp = 2.818383f;
        m_mb.band[2].setTimes(0.01f, 0.1f, rate);
        m_mb.band[2].ratio = 2.2f;
        m_mb.band[2].setKnee(-33.9794f, 1.f);
        m_mb.band[2].makeUp = 1.584893f;
        m_stackHp.setHPF(30.f);
        m_stack.fixed.set({{Kind::LS, 4.f, 245.f, 2.4f}, {Kind::PK, -3.5f, 605.f, 0.55f}, {Kind::HS, 2.f, 1700.f, 2.4f}});
        m_powerSection.setFactor(F);
        m_push.setCurveInfo(100.f, 100.f);
        m_push.setPreGainConst(0.7744618f);
        m_push.setDynamicBiasAttack(sectionCoef(0.001f, F, rate));
        m_push.setBiasLimit(0.25f);
        m_push.setDynamicBiasGain(-0.8f);
        m_powerInnerHp.setHPF(10.f / F);
        m_powerOutHp.setHPF(10.f);
        m_transformer.setShape(3.f, 0.4f);
        m_transformer.setDelayForRate(rate);
        m_post.onSampleRateChanged();
        clearState();
    }

protected:
    void onParameter(int index, float v) override
    {
        switch (index) {
        case 0: {
            using namespace vol;
            m_volume.set({tri(Kind::LS, v, pts, lsA), tri(Kind::HS, v, pts, hsB), tri(Kind::HS, v, pts, hsC),
                          pair(Kind::LS, v, pts, lsD, 2.f)});
            // The volume knob drives the first clipping stage as well as the filters, so it
            // changes distortion along with level.
            m_stage1.setPreGain(gain(map(v, pts, gainDb)));
            const float t = v / 0.7f;
            // The knee of band 0 climbs from -100 dB at v = 0 to -26 dB at v = 0.7 and stays
            // there: v = 0.35 gives t = 0.5 and 37 - 100 = -63 dB. The constant is -26 dB as a
            // linear gain, so the two cases meet without a jump.
            const float lin = v < 0.7f ? gain(double(t) * 74.0 - 100.0) : 0.05011873f;
            m_mb.band[0].setKnee(20.f * std::log10(lin), 1.f);
            break;
        }
        case 1:
            m_stack.bass.set({tri(Kind::PK, v, kP7, bass::pk1), tri(Kind::PK, v, kP7, bass::pk2),
                              pair(Kind::PK, v, kP7, bass::pk3, 0.7f)});
            m_stack.bassGain = gain(map(v, kP7, bass::groupDb));
            break;
        case 2:
            // One knob moves both mid branches, each through its own tables.
            m_stack.branchA.set({tri(Kind::PK, v, kP7, britMidA::pk1), tri(Kind::PK, v, kP7, britMidA::pk2),
                                 tri(Kind::HS, v, kP7, britMidA::hs)});
            m_stack.branchB.set({tri(Kind::PK, v, britMidB::pts, britMidB::pk1), tri(Kind::PK, v, britMidB::pts, britMidB::pk2),
                                 pair(Kind::PK, v, britMidB::pts, britMidB::pk3, 0.6f)});
            break;
        case 3:
            m_stack.treble.set({tri(Kind::LS, v, kP7, britTreble::ls1), pair(Kind::LS, v, kP7, britTreble::ls2, 5.f),
                                tri(Kind::HS, v, kP7, britTreble::hs)});
            m_stack.setTreble(v);
            break;
        case 4: setPresenceGroup(m_presence, m_presenceGain, v); break;
        case 5:
            m_master.set({tri(Kind::LS, v, master::pts, master::ls1), tri(Kind::LS, v, master::pts, master::ls2),
                          tri(Kind::PK, v, master::pts, master::pk)});
            // The master gain sits in front of the push-pull stage, so turning it up adds power
            // stage drive, not just loudness.
            m_push.setPreGain(gain(map(v, master::pts, master::gainDb)));
            break;
        default: break;
        }
    }

    // Covers each filter, stage and section of the chain. A new member with history has to be
    // added here, or old samples would ring on after a reset or a rate change.
    void clearState() override
    {
        m_hp5.clearState();
        m_preIn.clear();
        m_volume.clear();
        m_preSection.clear();
        m_preInnerHp.clearState();
        m_preInner.clear();
        m_stage1.reset();
        m_stage2.reset();
        m_preOutHp.clearState();
        m_mbPre.clear();
        m_mb.clear();
        m_stackHp.clearState();
        m_stack.clear();
        m_presence.clear();
        m_master.clear();
        m_powerSection.clear();
        m_push.reset();
        m_powerInnerHp.clearState();
        m_powerOutHp.clearState();
        m_transformer.clear();
        m_post.reset();
    }

    void kernel(const float* in, float* out, int n) override
    {
        float* x = m_mono.data;
        line(in, x, n, m_hp5, m_preIn, m_volume);
        TwinKernels::rationalPre(*this, x, n);
        line(x, x, n, m_preOutHp, m_mbPre);
        m_mb.process(x, n);
        line(x, x, n, m_stackHp, m_stack);
        // Scale is built anew on each call, so it picks up the current presence gain.
        line(x, x, n, m_presence, Scale{m_presenceGain}, m_master);
        TwinKernels::compTail(*this, nullptr, 0.7943282f, x, out, n);
    }

    bool kernelTwin(StagedAmp& other, const float* inA, float* outA, const float* inB, float* outB, int n) override
    {
        auto& o = static_cast<ampJCM800RMST&>(other);
        // Tested before any processing, so a refusal leaves both instances as they were. The cast
        // above relies on other being this same class.
        if (!TwinKernels::sameFactors(*this, o)) return false;
        float* x = m_mono.data;
        float* y = o.m_mono.data;
        lineBoth(*this, o, inA, x, inB, y, n, [](auto& c) { return stages(c.m_hp5, c.m_preIn, c.m_volume); });
        TwinKernels::rationalPreTwin(*this, o, x, y, n);
        lineBoth(*this, o, x, y, n, [](auto& c) { return stages(c.m_preOutHp, c.m_mbPre); });
        m_mb.processTwin(o.m_mb, x, y, n);
        // The tone stack and the power stage's filters in one line.
        lineBoth(*this, o, x, y, n, [](auto& c) {
            return stages(c.m_stackHp, c.m_stack, c.m_presence, Scale{c.m_presenceGain}, c.m_master);
        });
        // No input pointers are passed here, so both signals have to be in the two m_mono buffers
        // by this point.
        TwinKernels::compTailTwin(*this, o, nullptr, 0.7943282f, outA, outB, n);
        return true;
    }

    // Lets the shared kernels reach the private members below, so renaming one of those can break
    // them.
    friend struct Staged::TwinKernels;

private:
    FiltOnePole m_hp5, m_preInnerHp, m_preOutHp, m_stackHp, m_powerInnerHp, m_powerOutHp;
    Bank<3> m_preIn;
    // The size of a bank matches the number of filters passed to its set call, four here; adding a
    // filter means raising it.
    Bank<4> m_volume;
    Bank<2> m_preInner;
    OversampledSection m_preSection, m_powerSection;
    NonLinearRational m_stage1, m_stage2;
    Bank<1> m_mbPre;
    Multiband m_mb;
    TwoBranchStack<3, 3, 3, 3> m_stack;
    Bank<3> m_presence, m_master;
    // Written by setPresenceGroup together with the m_presence filters; unity until then.
    float m_presenceGain = 1.f;
    NonLinearPushPull m_push;
    TransformerStage m_transformer;
    zemaOnePostComp m_post;
};

OV_REGISTER_FX(ampJCM800RMST);
