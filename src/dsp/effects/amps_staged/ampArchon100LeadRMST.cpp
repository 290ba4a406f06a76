// High-gain lead: input clipper, a preamp of two identical clipper passes around a gain-moved
// high-pass, a tone stack whose treble knob cross-fades three mid branches, a bright switch,
// depth and presence ahead of a push-pull power stage, and a master that trims the output.
#include "dsp/blocks/ampstage/ArchonLeadMaps.h"
#include "dsp/effects/amps_staged/StagedAmp.h"
#include "dsp/framework/FxRegistry.h"

namespace {

using namespace Staged;
namespace am = ArchonLeadMaps;

constexpr int kKnobs = 8;
// Oversampling factor of the three sections. It also divides the cutoffs of the high-passes that
// run inside them and goes into sectionCoef(), so those settings follow when it changes.
constexpr int F = 2;
constexpr float kOutputGain = 3.5075183f;

constexpr const wchar_t* kBrightLabels[] = {L"Bright Off", L"Bright On"};
// Uses the same strict comparison as case 6 of onParameter(), so the label agrees with the sound:
// exactly 0.5 reads "Bright Off" and leaves the shelf out.
int brightItem(float v) { return v > 0.5f ? 1 : 0; }

const DSPLib::ParamSpec kTable[kKnobs] = {
    DSPLib::knob(kIndexNames[0], 0.62f, 0),
    DSPLib::knob(kIndexNames[1], 0.5f, 0),
    DSPLib::knob(kIndexNames[2], 0.35f, 0),
    DSPLib::knob(kIndexNames[3], 0.7f, 0),
    DSPLib::knob(kIndexNames[4], 0.6f, 2),
    DSPLib::knob(kIndexNames[5], 0.75f, 2),
    DSPLib::choice(kIndexNames[6], 1.f, DSPLib::kOffOn, kBrightLabels, 1, nullptr, brightItem),
    DSPLib::knob(kIndexNames[7], 0.54f, 2),
};

// Knob positions for the map tables read with kP7. A table needs one row per position here, seven
// in all, and five with kP5.
constexpr double kP7[] = {0, 0.25, 0.38, 0.5, 0.63, 0.75, 1};
constexpr double kP5[] = {0, 0.25, 0.5, 0.75, 1};

namespace mid {
// Rows are gain in dB, frequency and Q. The middle row of all four tables has 0 dB, so with the
// mid knob at 0.5 branches B and C are flat and pass the signal unchanged.
constexpr double b[][3] = {{-30, 2700, 1.5}, {-7.6, 590, 1.5}, {0, 300, 1.5}, {3.75, 300, 1.5}, {4.75, 290, 1.5}};
constexpr double c1[][3] = {{-12, 290, 2.7}, {-5, 220, 2.5}, {0, 180, 2.8}, {3.4, 180, 2.8}, {3.8, 170, 2.9}};
constexpr double c2[][3] = {{10.4, 390, 2.8}, {4.1, 490, 2.8}, {0, 510, 2.8}, {-2.55, 510, 2.8}, {-2.7, 590, 2.9}};
constexpr double c3[][3] = {{-5.2, 352, 1.2}, {-1.2, 355, 1.2}, {0, 360, 1.2}, {0.27, 360, 1.2}, {0.4, 320, 1.2}};
} // namespace mid

// Preamp drive of both passes together, in dB, over the gain knob.
constexpr double kDrivePts[] = {0, 0.25, 0.5, 0.75, 1};
// The master knob's taper, and the power-stage level over it.
constexpr double kMasterPts[] = {0, 0.1, 0.5, 1};
constexpr double kMasterTaper[] = {0, 0.18, 0.3, 0.8};
constexpr double kLevelPts[] = {0, 0.25, 0.5, 0.75, 1};

} // namespace

// onParameter() writes filter designs and a few scalars, and the audio methods read them. Most
// stages exist in a form for one channel and a form for a pair, which run the same steps in the
// same order, so a change to one form has to be made in the other as well or a channel would sound
// different when paired.
class ampArchon100LeadRMST : public StagedAmp {
public:
    ampArchon100LeadRMST() : StagedAmp(kTable)
    {
        // Scratch space for the one-channel branches(), which writes n samples into each buffer
        // without a check, so a block may not be longer than kMaxBlock. Sizing them here keeps
        // allocation out of the audio path.
        m_a.resizeTo(kMaxBlock);
        m_b.resizeTo(kMaxBlock);
        m_c.resizeTo(kMaxBlock);
        // The sections, fixed filters and power stage are set up before the defaults are applied.
        // A virtual call in a constructor runs this class's own version.
        onSampleRateChanged();
        applyDefaults();
    }

    // Sets what does not depend on a knob, with m_preSectionHp as the exception. The state is
    // cleared last, so no history from the old rate runs through the new coefficients.
    void onSampleRateChanged() override
    {
        const float rate = LibCommon::sampleRate;
        m_voicing.set({{Kind::LS, -5.f, 38.f, 3.f},
                       {Kind::LS, -10.f, 125.f, 4.f},
                       {Kind::HS, 10.f, 350.f, 3.2f},
                       {Kind::HS, -17.5f, 5300.f, 3.3f},
                       {Kind::HS, -18.f, 14000.f, 3.3f},
                       {Kind::HS, -20.f, 21100.f, 2.f},
                       {Kind::HS, -8.f, 8500.f, 1.8f}});
        // Input stage.
        m_inHp10a.setHPF(10.f);
        m_inHp100.setHPF(100.f);
        m_inHp10b.setHPF(10.f);
        m_inSection.setFactor(F);
        m_inClip = RationalClipper::general(0.8f, 1.f, 4.f, 1.f, -0.65f, 1.f, 3.f, 1.f);
        // Preamp.
        m_preHp.setHPF(10.f);
        // Takes bass out ahead of the clippers. The first shelf of m_deEmph has the same frequency
        // and Q with +8 dB and puts it back afterwards, so the two must be changed together.
        m_preEmph.set({{Kind::LS, -8.f, 125.f, 4.f}});
        m_preSection.setFactor(F);
        // This filter runs inside the section and sees F samples for each one outside, so its
        // cutoff is divided by F: 100 Hz is set as 50. Reading m_sectionHpHz instead of a constant
        // keeps the gain knob's cutoff across a rate change.
        m_preSectionHp.setHPF(m_sectionHpHz / F);
        m_preClip = RationalClipper::general(0.027f, 1.f, 150.f, 1.f, -0.022f, 1.f, 60.f, 1.f);
        // Two equal peaks used apart from each other: the first ahead of the first clipper pass,
        // the second in the section's closing callback.
        m_sectionPeaks.set({{Kind::PK, 1.7f, 3500.f, 0.7f}, {Kind::PK, 1.7f, 3500.f, 0.7f}});
        m_preOut.set({{Kind::HP, 0.f, 94.f, 1.5f}});
        m_preOutHp.setHPF(10.f);
        m_deEmph.set({{Kind::LS, 8.f, 125.f, 4.f}, {Kind::HS, -10.f, 10000.f, 2.5f}});
        // Tone stack extras and power stage.
        m_bright.set({{Kind::HS, 8.f, 8500.f, 1.8f}});
        m_powerSection.setFactor(F);
        m_push.setCurveInfo(100.f, 100.f);
        m_push.setPostGainConst(1.4125376f);
        // The 1 ms time is converted for the raised rate, since the bias follower steps once per
        // oversampled sample.
        m_push.setDynamicBiasAttack(sectionCoef(0.001f, F, rate));
        m_push.setBiasLimit(0.25f);
        m_push.setDynamicBiasGain(-0.8f);
        m_powerInnerHp.setHPF(10.f / F);
        m_powerOutHp.setHPF(10.f);
        m_transformer.setShape(3.f, 0.4f);
        m_transformer.setDelayForRate(rate);
        m_transformerOut.set({{Kind::HS, 1.25f, 1795.f, 7.f}});
        // Clearing has to leave coefficients alone, because the filters have just been set.
        clearState();
    }

    // Probes for tests.
    float powerDriveDb() const { return m_powerDriveDb; }
    // Linear factor, 1 for the lower half of the master knob and about 0.708 at full.
    float masterTrim() const { return m_trim; }

protected:
    void onParameter(int index, float v) override
    {
        switch (index) {
        case 0:
            // The table gives the drive of both passes together, and preClip() applies m_drive in
            // each, so the linear gain is split by a square root. A total of 40 dB is a factor of
            // 100, which leaves 10, or 20 dB, per pass.
            m_drive = (float)std::sqrt(std::pow(10.0, map(v, kDrivePts, am::driveDb) / 20.0));
            // The cutoff between the passes stays at 100 Hz up to the middle of the knob and then
            // rises without a jump: 130 Hz at 0.75 and 160 Hz at full.
            m_sectionHpHz = v <= 0.5f ? 100.f : 100.f + 120.f * (v - 0.5f);
            m_preSectionHp.setHPF(m_sectionHpHz / F);
            break;
        case 1:
            m_bass.set({tri(Kind::LS, v, kP7, am::bassLs1), tri(Kind::LS, v, kP7, am::bassLs2), tri(Kind::PK, v, kP7, am::bassPk)});
            break;
        case 2:
            // The mid knob redesigns all three branches, whatever their present weight, because
            // the treble knob can fade any of them in later without coming through here.
            m_branchA.set({tri(Kind::HS, v, kP7, am::a1), tri(Kind::HS, v, kP7, am::a2), tri(Kind::PK, v, kP7, am::a3)});
            m_branchB.set({tri(Kind::HS, v, kP5, mid::b)});
            m_branchC.set({tri(Kind::HS, v, kP5, mid::c1), tri(Kind::HS, v, kP5, mid::c2), tri(Kind::PK, v, kP5, mid::c3)});
            break;
        case 3:
            m_treble.set({tri(Kind::HS, v, kP7, am::trebleHs), tri(Kind::PK, v, kP7, am::treblePk),
                          tri(Kind::LS, v, kP7, am::trebleLs1), tri(Kind::LS, v, kP7, am::trebleLs2)});
            // Treble acts twice: through its own four filters and as the cross-fade position that
            // branches() reads.
            m_trebleValue = v;
            break;
        case 4:
            m_depth.set({tri(Kind::PK, v, kP7, am::depth1), tri(Kind::PK, v, kP7, am::depth2), tri(Kind::PK, v, kP7, am::depth3)});
            break;
        case 5: m_presence.set({tri(Kind::PK, v, kP7, am::presencePk), tri(Kind::HS, v, kP7, am::presenceHs)}); break;
        // The shelf's design is fixed, so the switch merely decides whether it runs.
        case 6: m_brightOn = v > 0.5f; break;
        case 7: {
            // The knob goes through the taper first, and the tapered value looks up the level:
            // knob 0.5 becomes 0.3, which lies between the level points 0.25 and 0.5.
            const float y = map(v, kMasterPts, kMasterTaper);
            m_powerDriveDb = map(y, kLevelPts, am::levelDb);
            m_push.setPreGain(gain(m_powerDriveDb));
            // Over the upper half of the knob the output is trimmed by up to 3 dB, after the power
            // stage and so without changing its drive. At 0.75 this is -1.5 dB, a factor of about
            // 0.841, and at 0.5 both cases meet at 1.
            m_trim = v < 0.5f ? 1.f : gain(-3.0 * 2.0 * (double(v) - 0.5));
            break;
        }
        default: break;
        }
    }

    // Resets history and keeps settings. A new filter or section must be added here, or its old
    // tail would sound after a reset. The scratch buffers are left out because branches() fills
    // them before reading.
    void clearState() override
    {
        m_voicing.clear();
        m_inHp10a.clearState();
        m_inHp100.clearState();
        m_inHp10b.clearState();
        m_inSection.clear();
        m_preHp.clearState();
        m_preEmph.clear();
        m_preSection.clear();
        m_preSectionHp.clearState();
        m_sectionPeaks.clear();
        m_preOut.clear();
        m_preOutHp.clearState();
        m_deEmph.clear();
        m_treble.clear();
        m_bass.clear();
        m_branchA.clear();
        m_branchB.clear();
        m_branchC.clear();
        m_bright.clear();
        m_depth.clear();
        m_presence.clear();
        m_powerSection.clear();
        m_push.reset();
        m_powerInnerHp.clearState();
        m_powerOutHp.clearState();
        m_transformer.clear();
        m_transformerOut.clear();
    }

    void kernel(const float* in, float* out, int n) override
    {
        TwinKernels::frontPowerBack(*this, &ampArchon100LeadRMST::m_push, in, out, n);
    }

    // The result is the one TwinKernels gives, so the caller learns from it whether the pair was
    // processed together.
    bool kernelTwin(StagedAmp& other, const float* inA, float* outA, const float* inB, float* outB, int n) override
    {
        return TwinKernels::frontPowerBack(*this, other, &ampArchon100LeadRMST::m_push, inA, outA, inB, outB, n);
    }

    // The kernel before and after its power section: front() fills the work buffer from the
    // input, written once for one channel or both (TwinKernels hands a Solo or a Duo).
    template <class R>
    void front(const R& r)
    {
        // Input stage.
        r.lineIn([](auto& c) { return stages(c.m_inHp10a, c.m_inHp100); });
        auto in = [](auto& c, float* x, int n) {
            c.m_inSection.process(x, x, n, [&c](float* w, int m) {
                // The clipper is copied into the lambda, so its constants are locals that the
                // writes through w cannot alter.
                shapePass(w, m, [r = c.m_inClip](auto v) { return r(v); });
            });
        };
        // Two channels' filters through the twin calls: one short call alone waits on its chains.
        r.split(in, [in](auto& a, auto& b, float* x, float* y, int n) {
            a.m_inSection.processTwinOrEach(
                b.m_inSection, x, x, y, y, n,
                [&](float* wa, float* wb, int m) {
                    shapePass(wa, m, [r = a.m_inClip](auto v) { return r(v); });
                    shapePass(wb, m, [r = b.m_inClip](auto v) { return r(v); });
                },
                [&] {
                    // Fallback when the two sections do not run as a pair: each channel goes
                    // through the one-channel code above.
                    in(a, x, n);
                    in(b, y, n);
                });
        });
        // Preamp.
        r.line([](auto& c) { return stages(c.m_inHp10b, c.m_preHp, c.m_preEmph, c.m_voicing); });
        r.split([](auto& c, float* x, int n) { c.preSection(x, n); },
                [](auto& a, auto& b, float* x, float* y, int n) { a.preSection(b, x, y, n); });
        // The preamp's output filters and the tone stack in one line.
        r.line([](auto& c) { return stages(c.m_preOut, c.m_preOutHp, c.m_deEmph, c.m_treble, c.m_bass); });
        // Then the power stage's filters; for two channels with the bright shelf on, the shelf
        // in their line.
        r.split(
            [](auto& c, float* x, int n) {
                // The one-channel branches() has already applied the bright shelf, so it is absent
                // from this line.
                c.branches(x, n);
                line(x, x, n, c.m_depth, c.m_presence);
            },
            [](auto& a, auto& b, float* x, float* y, int n) {
                // True means both bright shelves are still to be run, so they lead the line here.
                // Otherwise branches() has dealt with them, and running one again would add its 8
                // dB twice.
                if (a.branches(b, x, y, n))
                    lineTwin(x, x, y, y, n, stages(a.m_bright, a.m_depth, a.m_presence),
                             stages(b.m_bright, b.m_depth, b.m_presence));
                else
                    lineTwin(x, x, y, y, n, stages(a.m_depth, a.m_presence), stages(b.m_depth, b.m_presence));
            });
    }

    // The preamp section's curve.
    auto preClip() const
    {
        // Drive and curve are captured by value when a block starts, so both passes in that block
        // use the same ones.
        const float g = m_drive;
        const RationalClipper r = m_preClip;
        return [g, r](auto v) { return kPassGain * r(g * v); };
    }
    void preSection(float* x, int n)
    {
        m_preSection.process(
            x, x, n,
            [this](float* w, int m) {
                m_sectionPeaks[0].process(w, w, m);
                // One curve serves both passes, so the drive multiplies to m_drive squared, the
                // table's full amount, and kPassGain counts twice, about 5.01 together.
                const auto clip = preClip();
                shapePass(w, m, clip);
                // The curve is not symmetric and so shifts the signal's average. This high-pass
                // removes that shift and some bass before the second pass clips again.
                m_preSectionHp.HPF_Process(w, w, m);
                shapePass(w, m, clip);
            },
            [this](float* w, int m) { m_sectionPeaks[1].process(w, w, m); });
    }
    // Both channels' section filters side by side, their curves each on its own.
    void preSection(ampArchon100LeadRMST& o, float* x, float* y, int n)
    {
        m_preSection.processTwinOrEach(
            o.m_preSection, x, x, y, y, n,
            [this, &o](float* wa, float* wb, int m) {
                biquadTwin(m_sectionPeaks[0], wa, o.m_sectionPeaks[0], wb, m);
                // The gain knobs of the two channels may differ, so each has its own curve.
                const auto clipA = preClip(), clipB = o.preClip();
                shapePass(wa, m, clipA);
                shapePass(wb, m, clipB);
                hpTwin(m_preSectionHp, wa, o.m_preSectionHp, wb, m);
                shapePass(wa, m, clipA);
                shapePass(wb, m, clipB);
            },
            [this, &o](float* wa, float* wb, int m) { biquadTwin(m_sectionPeaks[1], wa, o.m_sectionPeaks[1], wb, m); },
            [&] {
                // Overload resolution picks the one-channel preSection() here, so this fallback
                // does not call itself.
                preSection(x, n);
                o.preSection(y, n);
            });
    }

    // Cross-fades by the treble knob: all B at 0, half A and half B at 0.25, all A at 0.5, half A
    // and half C at 0.75, all C at 1.
    void branches(float* x, int n)
    {
        float* a = m_a.data;
        float* b = m_b.data;
        float* d = m_c.data;
        // The branches filter in place and start from the same input, so each needs its own copy.
        for (int i = 0; i < n; ++i) a[i] = b[i] = d[i] = x[i];
        // All three run even at zero weight. Their histories stay current, and a branch fading in
        // does not start from stale state.
        m_branchA.process(a, n);
        m_branchB.process(b, n);
        m_branchC.process(d, n);
        const float t = m_trebleValue;
        if (t < 0.5f) {
            const float w = 2.f * t;
            for (int i = 0; i < n; ++i) x[i] = a[i] * w + b[i] * (1.f - w);
        } else {
            // At exactly 0.5 this gives w = 1, which is also the limit of the other case, so the
            // change from B to C happens while neither is heard.
            const float w = 1.f - 2.f * (t - 0.5f);
            for (int i = 0; i < n; ++i) x[i] = a[i] * w + d[i] * (1.f - w);
        }
        if (m_brightOn) m_bright.process(x, n);
    }
    // branches() here (x) and on o (y) per sample: branches A and C of both in four lanes,
    // branch B in two, each channel's cross-fade as there. True: both bright shelves are on
    // and left to the caller.
    bool branches(ampArchon100LeadRMST& o, float* x, float* y, int n)
    {
        // The lanes are A and C of this channel, then A and C of o. The shuffles below depend on
        // this order.
        twin::Rows4<3> rows({&m_branchA, &m_branchC, &o.m_branchA, &o.m_branchC});
        // Working copies of the filter state, which have to be written back after the loop.
        FiltBiquad::Run ra = m_branchB[0].run(), rb = o.m_branchB[0].run();
        duo::Biquad mid(ra, rb);
        const float ta = m_trebleValue, tb = o.m_trebleValue;
        const float wa = ta < 0.5f ? 2.f * ta : 1.f - 2.f * (ta - 0.5f);
        const float wb = tb < 0.5f ? 2.f * tb : 1.f - 2.f * (tb - 0.5f);
        const __m128 w = duo::two(wa, wb), rest = duo::two(1.f - wa, 1.f - wb);
        // Lanes that fade towards branch B (the others towards C).
        const __m128 toB = _mm_castsi128_ps(_mm_setr_epi32(ta < 0.5f ? -1 : 0, tb < 0.5f ? -1 : 0, 0, 0));
        // Mixes sample i of both channels. mid() advances branch B's state, so this has to run
        // exactly once per sample and in order. With treble at 0.25 here and 0.75 on o, the mask
        // picks B for the first lane and C for the second, each at weight 0.5.
        const auto fade = [&](int i, __m128 v, __m128 r) {
            const __m128 bv = mid(v);
            // Lanes 0 and 2 hold A of the two channels, lanes 1 and 3 hold C.
            const __m128 av = _mm_shuffle_ps(r, r, _MM_SHUFFLE(2, 0, 2, 0));
            const __m128 cv = _mm_shuffle_ps(r, r, _MM_SHUFFLE(3, 1, 3, 1));
            const __m128 other = _mm_or_ps(_mm_and_ps(toB, bv), _mm_andnot_ps(toB, cv));
            duo::store(x, y, i, _mm_add_ps(_mm_mul_ps(av, w), _mm_mul_ps(other, rest)));
        };
        // Branch B's input is loaded from x and y before fade() stores the mix over the same
        // sample.
        rowsJoint(rows, x, y, n, [&](int i, __m128 r) { fade(i, duo::load(x, y, i), r); });
        rows.keep();
        // The pair hands its state to ra and rb first, and those then go back into the filters. In
        // the reverse order the next block would resume from old history.
        mid.keep(ra, rb);
        m_branchB[0].keep(ra);
        o.m_branchB[0].keep(rb);
        // With one shelf on, it runs here and the result is false, so the caller does not apply it
        // again.
        if (m_brightOn && o.m_brightOn) return true;
        if (m_brightOn) m_bright.process(x, n);
        if (o.m_brightOn) o.m_bright.process(y, n);
        return false;
    }

    void back(float* x, float* out, int n)
    {
        // Runs at the base rate, after the section, so its 10 Hz is not divided by F.
        m_powerOutHp.HPF_Process(x, x, n);
        m_transformer.process(x, x, n);
        tail(x, out, n);
    }
    // back() of this channel (x) and o (y), their high-passes and transformers in one pass.
    void back(ampArchon100LeadRMST& o, float* x, float* outA, float* y, float* outB, int n)
    {
        hpTwin(m_powerOutHp, x, o.m_powerOutHp, y, n);
        TransformerStage::processTwin(m_transformer, x, x, o.m_transformer, y, y, n);
        // The steps of tail() written out for two channels, each with its own trim.
        bankTwin(m_transformerOut, x, o.m_transformerOut, y, n);
        scaleInto(x, outA, n, kOutputGain * m_trim);
        scaleInto(y, outB, n, kOutputGain * o.m_trim);
    }
    // back() after the transformer.
    void tail(float* x, float* out, int n)
    {
        m_transformerOut.process(x, n);
        const float g = kOutputGain * m_trim;
        scaleInto(x, out, n, g);
    }

    // TwinKernels needs the protected front() and back(). The power section and its inner
    // high-pass have no use in this class beyond setup and clearing, so their names must stay as
    // they are.
    friend struct Staged::TwinKernels;

private:
    static constexpr float kPassGain = 2.2387211f; // the same on both sides of the curve

    Bank<7> m_voicing;
    FiltOnePole m_inHp10a, m_inHp100, m_inHp10b, m_preHp, m_preSectionHp, m_preOutHp, m_powerInnerHp, m_powerOutHp;
    OversampledSection m_inSection, m_preSection, m_powerSection;
    RationalClipper m_inClip, m_preClip;
    Bank<1> m_preEmph, m_preOut;
    Bank<2> m_sectionPeaks, m_deEmph;
    // Linear drive per pass, and the cutoff before its division by F.
    float m_drive = 1.f, m_sectionHpHz = 100.f;
    Bank<4> m_treble;
    Bank<3> m_bass, m_branchA, m_branchC, m_depth;
    // Branch B is a single filter while A and C have three each, so the pair code runs it beside
    // the four-lane rows instead of in them.
    Bank<1> m_branchB, m_bright, m_transformerOut;
    Bank<2> m_presence;
    AutoBuffer m_a, m_b, m_c;
    float m_trebleValue = 0.5f;
    bool m_brightOn = false;
    NonLinearPushPull m_push;
    float m_powerDriveDb = 0.f, m_trim = 1.f;
    TransformerStage m_transformer;
};

OV_REGISTER_FX(ampArchon100LeadRMST);
