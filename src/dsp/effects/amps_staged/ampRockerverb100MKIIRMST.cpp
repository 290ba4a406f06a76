// British rock head: input clipper, a two-clipper preamp with gain-driven voicing, a tone stack
// whose middle group the treble knob blends between three settings, an inverting push-pull
// power stage and a gentle transformer.
#include "dsp/blocks/gain/Taper.h"
#include "dsp/effects/amps_staged/GainKnobs.h"
#include "dsp/framework/FxRegistry.h"

namespace {

using namespace Staged;

constexpr int kKnobs = 5;
// Oversampling factor of the input, preamp and power sections. A filter that runs inside a section
// sees F times the sample rate, so its cutoff is set as Hz / F.
constexpr int F = 2;
// About 9.5 dB, applied once per channel as the last step of back().
constexpr float kOutputGain = 2.9853826f;

// The order is tied to onParameter(): entry 0 is the drive, 1 to 3 are bass, middle and treble,
// and 4 is the master.
const DSPLib::ParamSpec kTable[kKnobs] = {
    DSPLib::knob(kIndexNames[0], 0.56f), DSPLib::knob(kIndexNames[1], 0.4f), DSPLib::knob(kIndexNames[2], 0.32f),
    DSPLib::knob(kIndexNames[3], 0.75f), DSPLib::knob(kIndexNames[4], 0.45f),
};

constexpr double kTaperPPts[] = {0, 0.1, 0.5, 1};
// Used in two places: it turns the drive knob's g0 into the table position u, and it is the second
// of the two tapers on the master.
constexpr double kTaperP[] = {0, 0.2, 0.5, 1};
constexpr double kTaperMPts[] = {0, 0.1, 0.5, 1};
constexpr double kTaperM[] = {0, 0.36, 0.72, 1};

namespace gainMap {
// The segment below 0.38 is anchored at 0.13; 0.85 is the top of the range the knob reaches.
constexpr double pts[] = {0.13, 0.38, 0.5, 0.63, 0.75, 0.85};
// Drive in dB for both preamp passes together, one entry for each entry of pts.
constexpr double nDb[] = {-30, -11.8, 0, 22.5, 34.8, 36.88};
// Each row holds gain, frequency and slope at the matching entry of pts. All four bands have 0 dB
// at 0.5, so the bank is flat there and the fixed filters alone shape the sound. A new point needs
// a row in every table.
constexpr double b1[][3] = {{-3, 27, 3.8}, {0.6, 27, 3.8}, {0, 26, 4}, {-9, 26, 4}, {-6.5, 26, 4}, {-7.5, 26, 4}};
constexpr double b2[][3] = {{-10, 75, 4.5}, {-7.8, 78, 4.7}, {0, 48, 3.6}, {-7, 48, 3.6}, {-3, 40, 3.6}, {-3, 40, 3.68}};
constexpr double b3[][3] = {{2.5, 2000, 2}, {1.8, 2600, 2}, {0, 2700, 2.4}, {-6.5, 2700, 2.4}, {-9.5, 2400, 2.5}, {-8.5, 2440, 2.62}};
constexpr double b4[][3] = {{10.8, 10000, 2}, {4.8, 9500, 2.4}, {0, 6800, 2}, {-10.3, 6800, 2}, {-13.5, 6200, 2.5}, {-11.38, 6360, 2.38}};
} // namespace gainMap

namespace master {
constexpr double pts[] = {0, 0.25, 0.38, 0.5, 0.63, 0.75, 1};
// Power stage drive in dB over the master after both tapers, not over the raw knob position.
constexpr double dDb[] = {-60, -15.6, -5, 2, 5.9, 11.7, 16.8};
// The shelf is flat up to 0.5. From there to 0.63 its gain falls to -4 dB while its frequency
// moves from 3 to 5 kHz, and at full master the cut eases to -2 dB.
constexpr double p6[][3] = {{0, 3000, 2.4}, {0, 3000, 2.4}, {0, 3000, 2.4}, {0, 3000, 2.4},
                            {-4, 5000, 1.7}, {-4, 5000, 1.7}, {-2, 5000, 1.7}};
} // namespace master

constexpr double kP5[] = {0, 0.25, 0.5, 0.75, 1};

namespace bass {
// The first two low shelves pull against each other. At bass 0, far below both corners, +14.5 and
// -17.2 dB leave -2.7 dB; at bass 1, -1.9 and +3.55 dB leave +1.65 dB. Changing one alone moves
// the deep lows by the full difference.
constexpr double s1[][3] = {{14.5, 35, 2.7}, {6, 31, 2.7}, {0, 32, 3}, {-2.6, 32, 3}, {-1.9, 32, 3}};
constexpr double s2[][3] = {{-17.2, 120, 2.3}, {-8.2, 132, 2.3}, {0, 114, 2.7}, {3, 114, 2.7}, {3.55, 107, 3}};
constexpr double s3[][3] = {{0.5, 750, 0.8}, {0.7, 550, 0.8}, {0, 350, 0.9}, {-0.24, 350, 0.9}, {-0.24, 400, 0.9}};
constexpr double s4[][3] = {{-0.28, 1500, 2.4}, {-0.1, 4000, 2.2}, {0, 4000, 2.2}, {0, 4000, 2.2}, {0, 4000, 2.2}};
} // namespace bass

namespace treble {
constexpr double t1[][3] = {{-3, 30, 1.5}, {-2, 35, 1.5}, {0, 90, 1.5}, {1, 90, 1.5}, {1.4, 80, 1.5}};
constexpr double t2[][3] = {{2.2, 780, 4.2}, {1.45, 670, 4}, {0, 650, 4.3}, {-1.3, 650, 4.3}, {-1.8, 680, 3.8}};
constexpr double t3[][3] = {{-4.9, 1600, 2.6}, {-2.7, 1410, 2.6}, {0, 1210, 2}, {2.5, 1210, 2}, {3.8, 1210, 2}};
} // namespace treble

// The middle group for treble 0, 0.5 and 1; rows M1 (high shelf), M2 (peak), M3 and M4 (high
// shelves) as gain, frequency, slope or Q.
constexpr double kMiddle[3][12][5] = {
    {{-0.9, -3, 0, 1.3, 1.6},
     {80, 370, 180, 180, 150},
     {2.5, 1.8, 1.7, 1.7, 1.7},
     {0.4, 0.26, 0, 0.2, 0.2},
     {250, 280, 600, 600, 550},
     {0.9, 1.2, 1.2, 1.2, 1},
     {-14, -3.6, 0, 0.65, 0.5},
     {1200, 1100, 1600, 1600, 1300},
     {2.2, 2.6, 2.8, 2.8, 2.8},
     {-13, 0.25, 0, -0.33, -0.2},
     {5750, 15000, 12000, 12000, 13000},
     {2.6, 2.2, 1.8, 1.8, 2.2}},
    {{-10, -3.8, 0, 1.6, 1.6},
     {470, 350, 150, 150, 120},
     {3.5, 3, 1.2, 1.2, 1.7},
     {-2.6, -0.75, 0, 0.1, 0.2},
     {760, 680, 600, 600, 550},
     {1.4, 1.2, 1.2, 1.2, 1},
     {5.3, 1.65, 0, -0.8, -0.7},
     {1250, 1400, 1200, 1200, 1300},
     {3, 3, 2.7, 2.7, 2.8},
     {0.65, 0.4, 0, -0.18, -0.2},
     {15000, 15000, 14000, 14000, 13000},
     {2, 2.2, 2.2, 2.2, 2.2}},
    {{-10, -3.8, 0, 1.4, 1.6},
     {400, 300, 150, 150, 120},
     {3.5, 3.5, 1.2, 1.2, 1.7},
     {-3.4, -0.8, 0, 0, 0.2},
     {535, 480, 600, 600, 550},
     {1.6, 1.4, 1.2, 1.2, 1},
     {7.7, 2.7, 0, -1.1, -1.1},
     {780, 900, 1100, 1100, 1000},
     {3, 2.6, 3.1, 3.1, 2.8},
     {0.8, 0.5, 0, 0, 0},
     {15000, 15000, 14000, 14000, 13000},
     {2, 2.2, 2.2, 2.2, 2.2}},
};

// One curve serves the input stage and both preamp passes; only the gain in front differs. Its
// positive and negative halves have different numbers, so clipping leaves an offset that the
// high-passes after it remove.
constexpr RationalClipper kClip = RationalClipper::general(0.35f, 1.f, 3.f, 1.f, -0.43f, 1.f, 4.f, 1.f);

} // namespace

// Signal path of one channel: front() high-passes the input, clips it, applies the drive-dependent
// bank, clips twice more and runs the tone filters; the power stage m_push follows; back() ends
// with a high-pass, the transformer and the output gain. The clippers run inside oversampled
// sections, the long filter lines at the normal rate. onSampleRateChanged() sets what is fixed,
// onParameter() what the knobs move. TwinKernels drives the sequence for one channel or for two at
// once.
class ampRockerverb100MKIIRMST : public StagedAmp {
public:
    ampRockerverb100MKIIRMST() : StagedAmp(kTable)
    {
        // Fixed coefficients and cleared state come first, then the knob defaults on top of them.
        onSampleRateChanged();
        applyDefaults();
    }

    void onSampleRateChanged() override
    {
        const float rate = LibCommon::sampleRate;
        m_inHp5.setHPF(5.f);
        m_inHp100.setHPF(100.f);
        m_inHp10.setHPF(10.f);
        m_inSection.setFactor(F);
        m_preHp45.setHPF(45.f);
        m_preFixed.set({{Kind::LS, -13.5f, 165.f, 3.5f},
                        {Kind::HS, 7.1f, 550.f, 2.3f},
                        {Kind::HS, -17.f, 11500.f, 2.9f},
                        {Kind::HS, -2.5f, 14000.f, 2.2f},
                        {Kind::LS, 9.f, 150.f, 3.f}});
        m_preSection.setFactor(F);
        // Uses the stored frequency, so a rate change keeps the value the drive knob last gave. In
        // the constructor no knob has been applied yet and the member's initial 100 Hz is used.
        m_interHp.setHPF(m_interHpHz / F);
        m_preOut.set({{Kind::HP, 0.f, 94.f, 1.5f}});
        m_preHp30.setHPF(30.f);
        m_preShelf.set({{Kind::LS, -9.f, 150.f, 3.f}});
        m_stackFixed.set({{Kind::LS, -4.6f, 45.f, 4.f},
                          {Kind::LS, 4.6f, 200.f, 3.6f},
                          {Kind::HS, -3.4f, 400.f, 4.f},
                          {Kind::HS, 5.5f, 1500.f, 2.6f}});
        m_powerFixed.set({{Kind::LS, 30.f, 40.f, 2.5f},
                          {Kind::LS, -1.5f, 400.f, 3.5f},
                          {Kind::HS, 3.f, 1700.f, 2.8f},
                          {Kind::HS, -3.f, 15000.f, 2.3f},
                          {Kind::LS, 0.f, 80.f, 4.f}});
        m_powerSection.setFactor(F);
        m_push.setCurveInfo(100.f, 100.f);
        // About -21 dB, the fixed part of the stage's input gain. The master's part is set
        // separately through setPreGain().
        m_push.setPreGainConst(0.089125104f);
        m_push.setPostGainConst(-2.2387211f); // the stage's output is inverted
        // Depends on the oversampled rate because the bias follower runs inside the section, so it
        // has to be computed again whenever the rate changes.
        m_push.setDynamicBiasAttack(sectionCoef(0.001f, F, rate));
        m_push.setBiasLimit(0.25f);
        m_push.setDynamicBiasGain(-0.8f);
        m_powerInnerHp.setHPF(10.f / F);
        m_powerHp30.setHPF(30.f);
        m_transformer.setShape(1.f, 0.15f);
        m_transformer.setDelayForRate(rate);
        // Comes last, so no filter memory or delay contents from the old rate reach the next
        // block. Clearing must therefore leave the coefficients set above intact.
        clearState();
    }

    // The cutoff in real Hz, before the division by F that the filter itself is given.
    float interStageHz() const { return m_interHpHz; }

protected:
    void onParameter(int index, float v) override
    {
        switch (index) {
        case 0: {
            using namespace gainMap;
            // g0 feeds two separate results: the drive tables through the taper, and the
            // inter-stage cutoff directly.
            const float g0 = rockInterStageG0(v);
            const float u = map(g0, kTaperPPts, kTaperP);
            const double n = map(u, pts, nDb);
            // The two passes each apply m_g, so the root splits the total evenly between them. The
            // factor 19.952621 is 26 dB, which makes the total n + 20 dB: at u = 0.5, n is 0 and
            // m_g is about 3.162, or 10 dB per pass; at n = -30 it is about 0.562.
            m_g = (float)std::sqrt(std::pow(10.0, (n - 6.0) / 20.0) * 19.952621);
            m_bank.set({tri(Kind::LS, u, pts, b1), tri(Kind::LS, u, pts, b2), tri(Kind::HS, u, pts, b3),
                        tri(Kind::HS, u, pts, b4)});
            m_interHpHz = rockInterStageHz(g0);
            m_interHp.setHPF(m_interHpHz / F);
            break;
        }
        case 1:
        case 2:
        // Any of the three knobs rebuilds the whole bank, because the middle group depends on
        // middle and treble together. The values are read through param(), which must already hold
        // the new setting here.
        case 3: updateToneStack(param(1), param(2), param(3)); break;
        case 4: {
            // Two tapers in a row. With linear interpolation the default 0.45 becomes 0.675, stays
            // 0.675 in the second taper and gives about 8.1 dB of drive.
            const float m = map(map(v, kTaperMPts, kTaperM), kTaperPPts, kTaperP);
            m_push.setPreGain(gain(map(m, master::pts, master::dDb)));
            m_p6.set({tri(Kind::HS, m, master::pts, master::p6)});
            break;
        }
        default: break;
        }
    }

    // Resets signal memory only; m_g and m_interHpHz keep their knob values. A new filter, section
    // or delay member has to be added here, or old sound leaks into the next start.
    void clearState() override
    {
        m_inHp5.clearState();
        m_inHp100.clearState();
        m_inHp10.clearState();
        m_inSection.clear();
        m_preHp45.clearState();
        m_preFixed.clear();
        m_bank.clear();
        m_preSection.clear();
        m_interHp.clearState();
        m_preOut.clear();
        m_preHp30.clearState();
        m_preShelf.clear();
        m_stackFixed.clear();
        m_tone.clear();
        m_powerFixed.clear();
        m_p6.clear();
        m_powerSection.clear();
        m_push.reset();
        m_powerInnerHp.clearState();
        m_powerHp30.clearState();
        m_transformer.clear();
    }

    void kernel(const float* in, float* out, int n) override
    {
        // The power stage goes in as a member pointer, so the shared routine can run it between
        // this class's front() and back().
        TwinKernels::frontPowerBack(*this, &ampRockerverb100MKIIRMST::m_push, in, out, n);
    }

    bool kernelTwin(StagedAmp& other, const float* inA, float* outA, const float* inB, float* outB, int n) override
    {
        return TwinKernels::frontPowerBack(*this, other, &ampRockerverb100MKIIRMST::m_push, inA, outA, inB, outB, n);
    }

    // The kernel before and after its power section: front() fills the work buffer from the
    // input, written once for one channel or both (TwinKernels hands a Solo or a Duo).
    template <class R>
    void front(const R& r)
    {
        // The only step of front() that reads the input; the later ones work in place. The 100 Hz
        // high-pass thins the lows before they can drive the clipper.
        r.lineIn([](auto& c) { return stages(c.m_inHp5, c.m_inHp100); });
        auto in = [](auto& c, float* x, int n) {
            c.m_inSection.process(x, x, n, [](float* w, int m) {
                shapePass(w, m, [](auto v) { return kClip(1.9952624f * v); });
            });
        };
        // Two channels' filters through the twin calls: one short call alone waits on its chains.
        r.split(in, [in](auto& a, auto& b, float* x, float* y, int n) {
            // The first callback handles both channels together, the second is the fallback that
            // runs each through the single-channel lambda. Both must do the same arithmetic, or a
            // channel would sound different when paired.
            a.m_inSection.processTwinOrEach(
                b.m_inSection, x, x, y, y, n,
                [](float* wa, float* wb, int m) {
                    shapePass(wa, m, [](auto v) { return kClip(1.9952624f * v); });
                    shapePass(wb, m, [](auto v) { return kClip(1.9952624f * v); });
                },
                [&] {
                    in(a, x, n);
                    in(b, y, n);
                });
        });
        // The 10 Hz high-pass is first, to take out the offset the input clipper leaves before the
        // next gain stage.
        r.line([](auto& c) { return stages(c.m_inHp10, c.m_preHp45, c.m_preFixed, c.m_bank); });
        auto pre = [](auto& c, float* x, int n) {
            c.m_preSection.process(x, x, n, [&c](float* w, int m) {
                const float g = c.m_g;
                shapePass(w, m, [g](auto v) { return kClip(g * v); });
                // Sits between the clippers at the oversampled rate, so the second pass is not fed
                // the first one's offset. Its cutoff moves with the drive knob.
                c.m_interHp.HPF_Process(w, w, m);
                // Same drive as the first pass; the extra factor is -10 dB and follows the second
                // clipper only.
                shapePass(w, m, [g](auto v) { return 0.31622776f * kClip(g * v); });
            });
        };
        // Both channels' inter-stage high-passes as one pair between the shape passes: two
        // scalar recursions in turn cost twice one two-lane recursion.
        r.split(pre, [pre](auto& a, auto& b, float* x, float* y, int n) {
            a.m_preSection.processTwinOrEach(
                b.m_preSection, x, x, y, y, n,
                [&](float* wa, float* wb, int m) {
                    // The channels may have different drive settings, so each keeps its own gain.
                    const float ga = a.m_g, gb = b.m_g;
                    shapePass(wa, m, [ga](auto v) { return kClip(ga * v); });
                    shapePass(wb, m, [gb](auto v) { return kClip(gb * v); });
                    hpTwin(a.m_interHp, wa, b.m_interHp, wb, m);
                    shapePass(wa, m, [ga](auto v) { return 0.31622776f * kClip(ga * v); });
                    shapePass(wb, m, [gb](auto v) { return 0.31622776f * kClip(gb * v); });
                },
                [&] {
                    pre(a, x, n);
                    pre(b, y, n);
                });
        });
        r.line([](auto& c) {
            // These filters all lie between the last preamp clipper and the power stage. m_p6
            // follows the master, so the treble reaching the power stage changes along with its
            // drive.
            return stages(c.m_preOut, c.m_preHp30, c.m_preShelf, c.m_stackFixed, c.m_tone, c.m_powerFixed, c.m_p6);
        });
    }

    void back(float* x, float* out, int n)
    {
        // x is the work buffer and is overwritten; out is written only by the final scaling.
        m_powerHp30.HPF_Process(x, x, n);
        m_transformer.process(x, x, n);
        scaleInto(x, out, n, kOutputGain);
    }
    // back() of this channel (x) and o (y) in one pass.
    void back(ampRockerverb100MKIIRMST& o, float* x, float* outA, float* y, float* outB, int n)
    {
        hpTwin(m_powerHp30, x, o.m_powerHp30, y, n);
        TransformerStage::processTwin(m_transformer, x, x, o.m_transformer, y, y, n);
        scaleInto(x, outA, n, kOutputGain);
        scaleInto(y, outB, n, kOutputGain);
    }

    // front(), back() and the power stage pointer's member are not public, and TwinKernels has to
    // reach them. It calls front() and back() by name.
    friend struct Staged::TwinKernels;

private:
    // Blends all twelve numbers of the middle group, frequencies and slopes as well as gains. At
    // treble 0.75, w is 0.5: with middle at 0, the third filter's gain lies halfway between 5.3
    // and 7.7 dB, at 6.5 dB. Treble exactly 0.5 takes the second branch with w = 0 and gives the
    // middle setting itself.
    void updateToneStack(float b, float mid, float t)
    {
        // The middle group: A0 toward A5 along the taper curve below treble 0.5, A5 toward A1
        // linearly above.
        double p[12];
        for (int i = 0; i < 12; ++i) {
            const double a0 = map(mid, kP5, kMiddle[0][i]), a5 = map(mid, kP5, kMiddle[1][i]),
                         a1 = map(mid, kP5, kMiddle[2][i]);
            if (t < 0.5f) {
                const double d = Taper::curve(5, 2.f * t);
                p[i] = a0 * (1.0 - d) + a5 * d;
            } else {
                const double w = 2.0 * (double(t) - 0.5);
                p[i] = a5 * (1.0 - w) + a1 * w;
            }
        }
        // Narrows to float explicitly, since the braced filter entries below do not accept a
        // double variable for a float.
        auto f = [&](int i) { return (float)p[i]; };
        // Four bass filters, three treble filters and the four of the middle group, which fill the
        // eleven places of m_tone. p is read in threes: gain, frequency, then slope or Q.
        m_tone.set({tri(Kind::LS, b, kP5, bass::s1), tri(Kind::LS, b, kP5, bass::s2), tri(Kind::PK, b, kP5, bass::s3),
                    tri(Kind::HS, b, kP5, bass::s4), tri(Kind::LS, t, kP5, treble::t1), tri(Kind::LS, t, kP5, treble::t2),
                    tri(Kind::HS, t, kP5, treble::t3), {Kind::HS, f(0), f(1), f(2)}, {Kind::PK, f(3), f(4), f(5)},
                    {Kind::HS, f(6), f(7), f(8)}, {Kind::HS, f(9), f(10), f(11)}});
    }

    FiltOnePole m_inHp5, m_inHp100, m_inHp10, m_preHp45, m_interHp, m_preHp30, m_powerInnerHp, m_powerHp30;
    OversampledSection m_inSection, m_preSection, m_powerSection;
    Bank<5> m_preFixed, m_powerFixed;
    Bank<4> m_bank, m_stackFixed;
    Bank<1> m_preOut, m_preShelf, m_p6;
    Bank<11> m_tone;
    // The cutoff needs a usable initial value because the constructor sets the filter from it
    // before the first knob arrives.
    float m_g = 1.f, m_interHpHz = 100.f;
    NonLinearPushPull m_push;
    TransformerStage m_transformer;
};

OV_REGISTER_FX(ampRockerverb100MKIIRMST);
