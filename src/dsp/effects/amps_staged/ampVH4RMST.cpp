// High-gain amp: two-stage preamp, three-band dynamics, a tone stack whose mid section is two
// branches cross-faded by the treble knob, push-pull power stage, transformer, post compressor.
#include "dsp/blocks/dynamics/zemaOnePostComp.h"
#include "dsp/effects/amps_staged/StagedAmp.h"
#include "dsp/framework/FxRegistry.h"

namespace {

using namespace Staged;

constexpr int kKnobs = 7;
// Sets the factor of both oversampled sections and scales the filters that belong to them, so the
// two uses have to change together.
constexpr int F = 4;

// The position of each entry is the index that onParameter switches on. The last argument ranks
// the first application: knobs 0 to 3 share rank 0, then come 5, 4 and 6.
const DSPLib::ParamSpec kTable[kKnobs] = {
    DSPLib::knob(kIndexNames[0], 0.69f, 0), DSPLib::knob(kIndexNames[1], 0.4f, 0),
    DSPLib::knob(kIndexNames[2], 0.5f, 0),  DSPLib::knob(kIndexNames[3], 0.6f, 0),
    DSPLib::knob(kIndexNames[4], 0.4f, 2),  DSPLib::knob(kIndexNames[5], 0.5f, 1),
    DSPLib::knob(kIndexNames[6], 0.6f, 3),
};

// Volume and master, and the presence and depth maps, share these points.
constexpr double kP7[] = {0, 0.25, 0.38, 0.5, 0.63, 0.75, 1};
// Bass, mid and treble.
constexpr double kP5[] = {0, 0.25, 0.5, 0.75, 1};

namespace vol {
// Each table in this namespace holds one entry per kP7 point, in the same order, so a point added
// there needs a value here too. At 0.5 both shelf gains and the drive are 0 dB, which makes half
// way the neutral setting.
constexpr double shelfAGain[] = {20.5, 10.5, 3.5, 0, -3, -5, -7};
constexpr double shelfASlope[] = {3.2, 3.2, 4, 4, 4, 4, 4.2};
constexpr double shelfBGain[] = {-0.8, -0.8, -0.5, 0, 1.1, 2.6, 4.6};
constexpr double shelfBFreq[] = {720, 720, 600, 570, 570, 570, 500};
constexpr double shelfBSlope[] = {2.2, 2.2, 2.2, 2.2, 2.2, 2.2, 2.2};
constexpr double gainDb[] = {-30, -15.74, -6.7, 0, 5.23, 8.9, 11.62};
} // namespace vol

// These values feed the push-pull stage's pre-gain, so the master changes how hard the power stage
// is driven. The bottom entry is -30 dB, about 0.032 linear, so the knob at zero is not a mute.
constexpr double kMasterDb[] = {-30, -15.45, -6.37, 0, 6.93, 11.33, 16.44};

namespace bass {
// Read against kP5, where the middle entry is 0 dB for both filters. Shelf and peak move in
// opposite directions: at full bass the shelf gives +2.45 dB while the peak takes away 0.9 dB.
constexpr double lsGain[] = {-11, -6.6, 0, 2.1, 2.45};
constexpr double lsFreq[] = {265, 200, 100, 100, 100};
constexpr double lsSlope[] = {2.1, 2.3, 2.5, 2.5, 2.5};
constexpr double pkGain[] = {1.8, 1.6, 0, -0.75, -0.9};
constexpr double pkFreq[] = {680, 600, 420, 420, 420};
} // namespace bass

namespace mid {
// The a tables shape branch A and the b tables branch B. One knob value reads both sets, and both
// are flat at 0.5.
constexpr double aHs1Gain[] = {-7, -4, 0, 2.25, 2.4};
constexpr double aHs1Freq[] = {570, 480, 400, 400, 370};
constexpr double aHs1Slope[] = {4.7, 4.5, 3.8, 3.8, 3.6};
constexpr double aHs2Gain[] = {5.5, 3.1, 0, -1.8, -1.8};
constexpr double aHs2Freq[] = {1000, 1050, 1050, 1050, 1150};
constexpr double aHs2Slope[] = {2.8, 2.8, 2.4, 2.4, 2.4};
constexpr double aPkGain[] = {-2.3, -0.4, 0, 0.05, 0.3};
constexpr double aPkQ[] = {1, 0.9, 0.8, 0.8, 0.8};
constexpr double bHs1Gain[] = {-8, -4, 0, 2.4, 2.4};
constexpr double bHs1Freq[] = {395, 370, 345, 345, 330};
constexpr double bHs1Slope[] = {4.5, 4.5, 3.6, 3.6, 3.6};
constexpr double bHs2Gain[] = {8.7, 4.4, 0, -2.7, -2.8};
constexpr double bHs2Freq[] = {530, 610, 690, 690, 780};
constexpr double bHs2Slope[] = {2.8, 2.4, 2.4, 2.4, 2.4};
constexpr double bPkGain[] = {-2.8, -1.25, 0, 0.38, 0.6};
constexpr double bPkFreq[] = {520, 510, 490, 490, 490};
constexpr double bPkQ[] = {1.3, 1.2, 0.85, 0.85, 0.85};
constexpr double gainADb[] = {-0.5, -0.3, 0, 0.3, 0.4};
constexpr double gainBDb[] = {-0.7, -0.4, 0, 0.3, 0.4};
} // namespace mid

namespace treble {
constexpr double hsGain[] = {-6.53, -3.88, 0, 3.3, 4.9};
constexpr double hsFreq[] = {1450, 1200, 1000, 1000, 1000};
constexpr double hsSlope[] = {2.5, 2.5, 1.7, 1.7, 1.7};
constexpr double ls1Gain[] = {2.8, 1.8, 0, -1.8, -2.8};
constexpr double ls1Freq[] = {850, 800, 640, 640, 640};
constexpr double ls1Slope[] = {4.2, 4.2, 4, 4, 4};
constexpr double ls2Gain[] = {-1.7, -1, 0, 1.2, 2};
constexpr double pkGain[] = {0.23, 0.2, 0, -0.3, -0.3};
constexpr double pkFreq[] = {490, 490, 420, 420, 420};
constexpr double pkQ[] = {1.2, 1.2, 1, 1, 1};
} // namespace treble

namespace presence {
// Zero up to the centre point, so this peak takes part only in the upper half of the knob's
// travel.
constexpr double pkGain[] = {0, 0, 0, 0, -0.95, -0.8, -0.52};
constexpr double pkFreq[] = {400, 400, 400, 400, 400, 370, 350};
constexpr double hs1Gain[] = {-4.3, -3.55, -2.5, 0, 4.45, 6.35, 9};
constexpr double hs1Freq[] = {450, 440, 410, 990, 990, 990, 1050};
constexpr double hs1Slope[] = {1.8, 1.8, 2, 4, 4, 4, 2.8};
constexpr double hs2Gain[] = {-3.15, -2.65, -1.8, 0, -1.51, -1.15, -0.8};
constexpr double hs2Freq[] = {3050, 3000, 2800, 3900, 3900, 4400, 4800};
constexpr double hs2Slope[] = {2.2, 2.2, 2.4, 2.8, 2.8, 2.8, 2.8};
} // namespace presence

namespace depth {
// The two low shelves oppose each other. At full depth they give +11.5 dB at 105 Hz and -10.9 dB
// at 70 Hz, so far below both corners only about 0.6 dB is left and the boost sits mainly around
// and between them.
constexpr double ls1Gain[] = {-11.5, -8.9, -5.9, 0, 6.7, 9.7, 11.5};
constexpr double ls1Freq[] = {160, 160, 160, 120, 120, 113, 105};
constexpr double ls1Slope[] = {2.7, 2.7, 2.8, 3.4, 3.4, 3.6, 3.6};
constexpr double ls2Gain[] = {10.7, 8.2, 5.2, 0, -6.2, -9.2, -10.9};
constexpr double ls2Freq[] = {65, 65, 65, 73, 73, 73, 70};
constexpr double ls2Slope[] = {2.4, 2.4, 2.6, 3.2, 3.2, 3.2, 3.2};
constexpr double pkGain[] = {-0.45, -0.45, -0.3, 0, 0.4, 1.2, 2.2};
constexpr double pkFreq[] = {113, 113, 110, 133, 133, 113, 105};
constexpr double pkQ[] = {1.5, 1.5, 1.5, 1.6, 1.6, 1.6, 1.6};
} // namespace depth

} // namespace

// Holds the complete state of one channel. The single and the joint path run the same chain, so a
// stage that is added or moved must change in kernel() and kernelTwin() alike, and a stage with
// memory also needs a line in clearState().
class ampVH4RMST : public StagedAmp {
public:
    // The fixed settings go in before the defaults, because the volume knob then replaces the band
    // 0 threshold that onSampleRateChanged() sets.
    ampVH4RMST() : StagedAmp(kTable)
    {
        m_post.powerOn(true);
        onSampleRateChanged();
        applyDefaults();
    }

    // Sets the values no knob controls, including the coefficients that depend on the rate, and
    // ends by clearing all signal memory, so a rate change cuts off whatever was still ringing.
    void onSampleRateChanged() override
    {
        const float rate = LibCommon::sampleRate;
        // Preamp.
        m_hp5.setHPF(5.f);
        m_hp80.setHPF(80.f);
        m_preIn.set({{Kind::LS, -45.f, 45.f, 2.2f}, {Kind::HS, -1.f, 10000.f, 1.5f}});
        m_preSection.setFactor(F);
        // The cutoff is divided by F (15 / 4 = 3.75 Hz) because a one-pole designed for the base
        // rate has its corner four times higher when it runs at four times that rate.
        m_preInnerHp.setHPF(15.f / F);
        // This bank is given F as an argument, so its frequencies are written undivided, unlike
        // the one-pole above.
        m_preInner.set({{Kind::HS, -6.f, 12000.f, 1.6f}, {Kind::LS, -6.5f, 60.f, 1.8f}}, F);
        m_stage1.setCurveInfo(0.4f, 0.25f, -2.5f, -1.f, 1.f);
        // 199.526215 is +46 dB. It is held apart from the pre-gain that the volume knob writes, so
        // neither setting overwrites the other.
        m_stage1.setPreGainConst(199.526215f);
        m_stage2.setCurveInfo(0.5f, 0.4f, -0.6f, -0.5f, 1.f);
        // The 1 ms time is converted with both F and the rate, since the stage belongs to the
        // oversampled section.
        m_stage2.setDynamicBiasAttack(sectionCoef(0.001f, F, rate));
        m_stage2.setDynamicBiasGain(-0.15f);
        m_stage2.setPostGainConst(0.3981072f);
        m_preOutHp.setHPF(10.f);
        // Multiband.
        m_mb.setSplit(8000.f, 100.f, 0.7f);
        m_mb.band[0].setTimes(0.005f, 0.03f, rate);
        m_mb.band[0].ratio = 2.f;
        // -26.0206 dB is 0.05 linear. It is a starting value, as updateVolume() sets this knee
        // again.
        m_mb.band[0].setKnee(-26.0206f, 0.5f);
        m_mb.band[1].setTimes(0.003f, 0.03f, rate);
        m_mb.band[1].ratio = 5.f;
        m_mb.band[1].setKnee(-26.0206f, 1.f);
        // 2.818383 is +9 dB; band 2 below gets +4 dB, and band 0 keeps its default make-up.
        m_mb.band[1].makeUp = 2.818383f;
        m_mb.band[2].setTimes(0.01f, 0.1f, rate);
        m_mb.band[2].ratio = 2.2f;
        m_mb.band[2].setKnee(-33.9794f, 1.f);
        m_mb.band[2].makeUp = 1.584893f;
        m_mbHp.setHPF(6.3f);
        m_mbPost.set({{Kind::LS, -15.5f, 80.f, 2.f}, {Kind::PK, 2.5f, 150.f, 1.2f}});
        // Tone stack.
        m_stack.fixed.set({{Kind::LS, -7.f, 30.f, 3.f},
                           {Kind::LS, 4.7f, 205.f, 2.8f},
                           {Kind::PK, -3.05f, 585.f, 0.7f},
                           {Kind::HS, 2.95f, 1500.f, 2.8f},
                           {Kind::HS, -7.f, 11600.f, 1.8f}});
        // Power stage.
        m_powerFixed.set({{Kind::LS, -4.2f, 60.f, 3.3f},
                          {Kind::LS, 7.7f, 155.f, 4.7f},
                          {Kind::HS, -2.5f, 200.f, 4.f},
                          {Kind::HS, 7.2f, 2700.f, 1.5f},
                          {Kind::HS, -5.8f, 14500.f, 2.5f}});
        m_powerSection.setFactor(F);
        m_push.setCurveInfo(100.f, 100.f);
        // A fixed trim of -12 dB, separate from the setPreGain() value that the master knob
        // writes.
        m_push.setPreGainConst(0.2511886f);
        m_push.setDynamicBiasAttack(sectionCoef(0.001f, F, rate));
        m_push.setBiasLimit(0.25f);
        m_push.setDynamicBiasGain(-0.8f);
        m_push.setPostGain(1.f);
        m_push.setPostGainConst(1.258925f);
        m_powerInnerHp.setHPF(10.f / F);
        m_powerOutHp.setHPF(10.f);
        // Transformer.
        m_transformer.setShape(3.f, 0.4f);
        m_transformer.setDelayForRate(rate);
        m_post.onSampleRateChanged();
        // Runs last so that no filter carries history from the old coefficients or rate into the
        // new ones.
        clearState();
    }

    // Probes for tests.
    float branchMixB() const { return m_stack.mixB; }
    // Follows the volume knob below half way, because updateVolume() rewrites this threshold.
    float bandOneThresholdDb() const { return m_mb.band[0].knee.thresholdDb; }

protected:
    // The tables cover 0 to 1, and v is expected in that range. An unknown index changes nothing.
    void onParameter(int index, float v) override
    {
        switch (index) {
        case 0: updateVolume(v); break;
        case 1: updateBass(v); break;
        case 2: updateMid(v); break;
        case 3: updateTreble(v); break;
        case 4: updateDepth(v); break;
        case 5: updatePresence(v); break;
        case 6: m_push.setPreGain(gain(map(v, kP7, kMasterDb))); break;
        default: break;
        }
    }

    // Resets signal memory only; coefficients and knob values stay. It covers each filter,
    // section, nonlinear stage and compressor among the members, and one left out would leak old
    // sound into a fresh start.
    void clearState() override
    {
        m_hp5.clearState();
        m_hp80.clearState();
        m_preIn.clear();
        m_volumeShelves.clear();
        m_preSection.clear();
        m_preInnerHp.clearState();
        m_preInner.clear();
        m_stage1.reset();
        m_stage2.reset();
        m_preOutHp.clearState();
        m_mb.clear();
        m_mbHp.clearState();
        m_mbPost.clear();
        m_stack.clear();
        m_presence.clear();
        m_depth.clear();
        m_powerFixed.clear();
        m_powerSection.clear();
        m_push.reset();
        m_powerInnerHp.clearState();
        m_powerOutHp.clearState();
        m_transformer.clear();
        m_post.reset();
    }

    void kernel(const float* in, float* out, int n) override
    {
        // The input is read once, into this work buffer. The later stages run in place there until
        // the tail writes to out.
        float* x = m_mono.data;
        // Preamp.
        line(in, x, n, m_hp5, m_hp80, m_preIn, m_volumeShelves);
        TwinKernels::rationalPre(*this, x, n);
        // The output high-pass and the multiband.
        m_mb.process(m_preOutHp, x, n);
        line(x, x, n, m_mbHp, m_mbPost, m_stack);
        // Power stage.
        line(x, x, n, m_presence, m_depth, m_powerFixed);
        // 0.7943282 is -2 dB. The joint path passes the same number, and the two must stay equal
        // for both paths to sound alike.
        TwinKernels::compTail(*this, nullptr, 0.7943282f, x, out, n);
    }

    // Processes two channels in one pass. The other amp must be of this same class, since the cast
    // is unchecked.
    bool kernelTwin(StagedAmp& other, const float* inA, float* outA, const float* inB, float* outB, int n) override
    {
        auto& o = static_cast<ampVH4RMST&>(other);
        // Refuses before any state or buffer is touched, so after a false result the caller can
        // still run the two channels one by one.
        if (!TwinKernels::sameFactors(*this, o)) return false;
        float* x = m_mono.data;
        float* y = o.m_mono.data;
        // The lambda is applied to each instance, which keeps the filter order identical for both.
        // It must list the same stages as the first line in kernel().
        lineBoth(*this, o, inA, x, inB, y, n, [](auto& c) { return stages(c.m_hp5, c.m_hp80, c.m_preIn, c.m_volumeShelves); });
        TwinKernels::rationalPreTwin(*this, o, x, y, n);
        m_mb.processTwin(o.m_mb, m_preOutHp, o.m_preOutHp, x, y, n);
        // The tone stack and the power stage's filters in one line.
        lineBoth(*this, o, x, y, n, [](auto& c) {
            // Joins two filter lines of kernel() into one pass; the order is the same, so only the
            // looping differs.
            return stages(c.m_mbHp, c.m_mbPost, c.m_stack, c.m_presence, c.m_depth, c.m_powerFixed);
        });
        // No work buffers are passed here, so each channel's signal has to be in its own m_mono by
        // this point.
        TwinKernels::compTailTwin(*this, o, nullptr, 0.7943282f, outA, outB, n);
        return true;
    }

    // The shared kernels reach private stages by name through the instance, so renaming a member
    // can break them.
    friend struct Staged::TwinKernels;

private:
    void updateVolume(float v)
    {
        using namespace vol;
        // The 30 Hz shelf works against the drive: at zero volume the drive falls by 30 dB while
        // this shelf lifts the lows by 20.5 dB, so the bass fades less than the rest. At full
        // volume it cuts 7 dB instead.
        m_volumeShelves.set({{Kind::LS, map(v, kP7, shelfAGain), 30.f, map(v, kP7, shelfASlope)},
                             {Kind::LS, map(v, kP7, shelfBGain), map(v, kP7, shelfBFreq), map(v, kP7, shelfBSlope)}});
        m_stage1.setPreGain(gain(map(v, kP7, gainDb)));
        // The band-1 expander's threshold follows the volume below half way.
        const float lin = v < 0.5f ? gain((2.0 * v * 74.0) - 100.0) : 0.05011873f;
        // The value goes from dB to linear and back. At v = 0 the threshold is -100 dB, at 0.25 it
        // is 2 * 0.25 * 74 - 100 = -63 dB, and near 0.5 it reaches -26 dB. The constant 0.05011873
        // is also -26 dB, so there is no jump at half way.
        m_mb.band[0].setKnee(20.f * std::log10(lin), 0.5f);
    }
    void updateBass(float v)
    {
        using namespace bass;
        m_stack.bass.set({{Kind::LS, map(v, kP5, lsGain), map(v, kP5, lsFreq), map(v, kP5, lsSlope)},
                          {Kind::PK, map(v, kP5, pkGain), map(v, kP5, pkFreq), 0.7f}});
    }
    // Sets both branches whatever the treble position, so a later cross-fade finds each one
    // already matching the mid knob.
    void updateMid(float v)
    {
        using namespace mid;
        m_stack.branchA.set({{Kind::HS, map(v, kP5, aHs1Gain), map(v, kP5, aHs1Freq), map(v, kP5, aHs1Slope)},
                             {Kind::HS, map(v, kP5, aHs2Gain), map(v, kP5, aHs2Freq), map(v, kP5, aHs2Slope)},
                             {Kind::PK, map(v, kP5, aPkGain), 680.f, map(v, kP5, aPkQ)}});
        m_stack.branchB.set({{Kind::HS, map(v, kP5, bHs1Gain), map(v, kP5, bHs1Freq), map(v, kP5, bHs1Slope)},
                             {Kind::HS, map(v, kP5, bHs2Gain), map(v, kP5, bHs2Freq), map(v, kP5, bHs2Slope)},
                             {Kind::PK, map(v, kP5, bPkGain), map(v, kP5, bPkFreq), map(v, kP5, bPkQ)}});
        // Small level trims that follow the mid knob, at most 0.7 dB either way and 0 dB at the
        // centre.
        m_stack.gainA = gain(map(v, kP5, gainADb));
        m_stack.gainB = gain(map(v, kP5, gainBDb));
    }
    void updateTreble(float v)
    {
        using namespace treble;
        m_stack.treble.set({{Kind::HS, map(v, kP5, hsGain), map(v, kP5, hsFreq), map(v, kP5, hsSlope)},
                            {Kind::LS, map(v, kP5, ls1Gain), map(v, kP5, ls1Freq), map(v, kP5, ls1Slope)},
                            {Kind::LS, map(v, kP5, ls2Gain), 180.f, 1.5f},
                            {Kind::PK, map(v, kP5, pkGain), map(v, kP5, pkFreq), map(v, kP5, pkQ)}});
        // The treble knob has a second job besides its own filters: the same value sets the
        // cross-fade between the two mid branches.
        m_stack.setTreble(v);
    }
    void updatePresence(float v)
    {
        using namespace presence;
        m_presence.set({{Kind::PK, map(v, kP7, pkGain), map(v, kP7, pkFreq), 0.7f},
                        {Kind::HS, map(v, kP7, hs1Gain), map(v, kP7, hs1Freq), map(v, kP7, hs1Slope)},
                        {Kind::HS, map(v, kP7, hs2Gain), map(v, kP7, hs2Freq), map(v, kP7, hs2Slope)}});
    }
    // At 0.5 the three gains are 0 dB, so the depth filters are flat there although their
    // frequencies are still set.
    void updateDepth(float v)
    {
        using namespace depth;
        m_depth.set({{Kind::LS, map(v, kP7, ls1Gain), map(v, kP7, ls1Freq), map(v, kP7, ls1Slope)},
                     {Kind::LS, map(v, kP7, ls2Gain), map(v, kP7, ls2Freq), map(v, kP7, ls2Slope)},
                     {Kind::PK, map(v, kP7, pkGain), map(v, kP7, pkFreq), map(v, kP7, pkQ)}});
    }

    FiltOnePole m_hp5, m_hp80, m_preInnerHp, m_preOutHp;
    Bank<2> m_preIn, m_volumeShelves, m_preInner;
    OversampledSection m_preSection;
    NonLinearRational m_stage1, m_stage2;
    Multiband m_mb;
    FiltOnePole m_mbHp;
    Bank<2> m_mbPost;
    // The sizes match the lists set above: five fixed filters, four for treble, two for bass and
    // three in each branch. A longer list needs a larger size here.
    TwoBranchStack<5, 4, 2, 3> m_stack;
    Bank<3> m_presence, m_depth;
    Bank<5> m_powerFixed;
    OversampledSection m_powerSection;
    NonLinearPushPull m_push;
    FiltOnePole m_powerInnerHp, m_powerOutHp;
    TransformerStage m_transformer;
    zemaOnePostComp m_post;
};

OV_REGISTER_FX(ampVH4RMST);
