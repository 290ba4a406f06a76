// Small British-voiced high-gain head in the simple layout: the preamp pass with its drive
// shelves runs twice per block, two three-way switches set the preamp input gain and a 400 Hz
// shelf, and the power stage is a plain clipper.
#include "dsp/effects/amps_staged/StagedAmp.h"
#include "dsp/framework/FxRegistry.h"

namespace {

using namespace Staged;
using KnobMap::OnPoint;

constexpr int kKnobs = 8;
constexpr int F = 2;
constexpr float kOutputGain = 11.220183f;

constexpr float kThreeWay[] = {0.f, 0.5f, 1.f};
int threeWayItem(float v) { return v < 0.25f ? 0 : (v <= 0.75f ? 1 : 2); }

const DSPLib::ParamSpec kTable[kKnobs] = {
    DSPLib::knob(kIndexNames[0], 0.4f),
    DSPLib::knob(kIndexNames[1], 0.35f),
    DSPLib::knob(kIndexNames[2], 0.4f),
    DSPLib::knob(kIndexNames[3], 0.76f),
    DSPLib::knob(kIndexNames[4], 0.8f),
    DSPLib::knob(kIndexNames[5], 0.5f),
    DSPLib::choice(kIndexNames[6], 0.f, kThreeWay, {}, 0, nullptr, threeWayItem),
    DSPLib::choice(kIndexNames[7], 0.f, kThreeWay, {}, 0, nullptr, threeWayItem),
};

constexpr double kP5[] = {0, 0.25, 0.5, 0.75, 1};

namespace gainKnob {
constexpr double pts[] = {0, 0.25, 0.5, 0.7}; // of 0.7 x the knob
constexpr double driveDb[] = {-6.8, -5.2, 0, 0};
constexpr double hs[][2] = {{-5.5, 80}, {0.7, 500}, {0, 500}, {0, 500}};
// The high shelf's slope steps at a = 0.25.
constexpr double hsSlopeLeft[] = {1, 0, 2, 2};
constexpr double hsSlopeRight[] = {1, 2, 2, 2};
constexpr double lsGain[] = {0, 0, 0, 8};
} // namespace gainKnob

namespace middle {
constexpr double pk1[][3] = {{-2.4, 350, 0.64}, {-2.4, 350, 0.64}, {-2.4, 350, 0.64}, {-1.6, 350, 0.64}, {2, 1000, 0.5}};
constexpr double pk2[][3] = {{-6, 1500, 0.3}, {-5.5, 1500, 0.3}, {-5, 1500, 0.3}, {-2, 3000, 0.6}, {-1.6, 3000, 0.6}};
constexpr double gainDb[] = {0, 0, 0, -2, -3.1};
} // namespace middle

constexpr double kBassGain[] = {-5, 0, 3.4, 7, 13};
constexpr double kBassSlope[] = {2, 1, 0.67, 0.67, 0.9};
constexpr double kTreble[][3] = {{-53, 10000, 1.7}, {-17.6, 7500, 0.2}, {-2.7, 3920, 0.38}, {4, 1500, 0.28}, {7, 1500, 0.28}};
constexpr double kPresence[][3] = {{-11, 2500, 2}, {-6.5, 2500, 2}, {0, 2750, 1.5}, {2, 3000, 1}, {4, 5000, 1}};

constexpr double kMasterTaperPts[] = {0, 0.1, 0.5, 1};
constexpr double kMasterTaper[] = {0, 0.28, 0.7, 1};
constexpr double kMasterDb[] = {-50, -8, 0, 5, 8};

constexpr RationalClipper kClip = RationalClipper::general(0.51f, 0.84139514f, 3.f, 1.f, -0.51f, 0.84139514f, 3.f, 1.f);
constexpr RationalClipper kPowerClip =
    RationalClipper::general(0.55f, 0.84139514f, 4.f, 1.f, -0.55f, 0.84139514f, 4.f, 1.f);

// One preamp pass: the drive shelves, then the two clippers around the inter-stage high-pass.
// The two passes of a block are two such stages in series, each with its own filter and
// envelope states, so no pass's tail leaks into the next block's other pass.
struct PreampPass {
    Bank<2> driveShelves;
    FiltOnePole hp5, hp10, interHp;
    OversampledSection section;
    ShiftedStage stage;
    Bank<1> out;

    void init(float rate)
    {
        hp5.setHPF(5.f);
        hp10.setHPF(10.f);
        section.setFactor(F);
        interHp.setHPF(150.f / F);
        stage.r = kClip;
        stage.gIn = 31.622776f;
        stage.gOut = 0.026302677f;
        stage.beta = 0.01f;
        stage.alpha = sectionCoef(0.001f, F, rate);
        out.set({{Kind::HP, 0.f, 94.f, 1.5f}});
    }
    void clear()
    {
        driveShelves.clear();
        hp5.clearState();
        hp10.clearState();
        interHp.clearState();
        section.clear();
        stage.env = 0.f;
        out.clear();
    }
    void process(float* x, int n, float g)
    {
        line(x, x, n, Scale{g}, driveShelves, hp5);
        section.process(x, x, n, [this](float* w, int m) { inner(w, m); });
        line(x, x, n, out, hp10);
    }
    // The stages before and after the raised-rate section, for a joint line that takes them in.
    auto front(float g) { return stages(Scale{g}, driveShelves, hp5); }
    auto back() { return stages(out, hp10); }
    // The raised-rate section of a.process() and b.process() in one pass (the same bits); the
    // lines around it are the caller's.
    static void sectionTwin(PreampPass& a, float* x, PreampPass& b, float* y, int n)
    {
        a.section.processTwinOrEach(
            b.section, x, x, y, y, n,
            [&](float* wa, float* wb, int m) {
                shapePass(wa, m, [](auto v) { return kClip(31.622776f * v); });
                shapePass(wb, m, [](auto v) { return kClip(31.622776f * v); });
                auto ha = a.interHp.hpRun();
                auto hb = b.interHp.hpRun();
                duo::Hp h(ha, hb);
                shiftedTwin(wa, a.stage, wb, b.stage, h, m);
                h.keep(ha, hb);
                a.interHp.keep(ha);
                b.interHp.keep(hb);
            },
            [&] {
                a.section.process(x, x, n, [&a](float* w, int m) { a.inner(w, m); });
                b.section.process(y, y, n, [&b](float* w, int m) { b.inner(w, m); });
            });
    }

private:
    void inner(float* w, int m)
    {
        shapePass(w, m, [](auto v) { return kClip(31.622776f * v); });
        auto h = interHp.hpRun();
        shifted(w, m, stage, h);
        interHp.keep(h);
    }
};

} // namespace

class ampFriedmanMiniBERMST : public StagedAmp {
public:
    ampFriedmanMiniBERMST() : StagedAmp(kTable)
    {
        onSampleRateChanged();
        applyDefaults();
    }

    void onSampleRateChanged() override
    {
        const float rate = LibCommon::sampleRate;
        m_hp84.setHPF(84.f);
        m_inShelves.set({{Kind::LS, -40.f, 45.f, 3.5f}, {Kind::HS, -11.7f, 10000.f, 2.f}});
        m_inHp5.setHPF(5.f);
        m_inHp10.setHPF(10.f);
        m_inSection.setFactor(F);
        m_input.r = kClip;
        m_input.gIn = 1.9952624f;
        m_input.alpha = sectionCoef(0.001f, F, rate);
        for (PreampPass& p : m_pass) p.init(rate);
        m_powerSection.setFactor(F);
        m_power.r = kPowerClip;
        m_power.gIn = 10.f;
        m_power.gOut = 0.12882496f;
        m_power.alpha = sectionCoef(0.001f, F, rate);
        m_powerInnerHp.setHPF(10.f / F);
        m_post.set({{Kind::PK, 4.2f, 70.5f, 1.3f}, {Kind::PK, 3.1f, 7050.f, 1.3f}, {Kind::HS, 4.6f, 2780.f, 2.68f}});
        clearState();
    }

protected:
    void onParameter(int index, float v) override
    {
        switch (index) {
        case 0: {
            using namespace gainKnob;
            const float a = 0.7f * v;
            m_drive = gain(map(a, pts, driveDb, OnPoint::Upper));
            Design hsD = pair(Kind::HS, a, pts, hs, 0.f, OnPoint::Upper);
            hsD.q = (float)KnobMap::at((double)a, pts, hsSlopeLeft, hsSlopeRight, OnPoint::Upper);
            for (PreampPass& p : m_pass) p.driveShelves.set({{Kind::LS, map(a, pts, lsGain, OnPoint::Upper), 7000.f, 1.6f}, hsD});
            break;
        }
        case 1:
        case 2:
        case 3: updateTonestack(param(3), param(2), param(1)); break;
        case 4: m_presence.set({tri(Kind::HS, v, kP5, kPresence, OnPoint::Upper)}); break;
        case 5: {
            const float t = map(v, kMasterTaperPts, kMasterTaper, OnPoint::Upper);
            m_master = gain(map(t, kP5, kMasterDb, OnPoint::Upper));
            break;
        }
        case 6: {
            const int item = threeWayItem(v);
            m_switchGain = item == 0 ? 0.50118721f : (item == 1 ? 1.f : 0.31622776f);
            break;
        }
        case 7: {
            const int item = threeWayItem(v);
            m_switchShelf.set({{Kind::LS, item == 0 ? -6.f : (item == 1 ? 0.f : -3.f), 400.f, 4.f}});
            break;
        }
        default: break;
        }
    }

    void clearState() override
    {
        m_hp84.clearState();
        m_inShelves.clear();
        m_inHp5.clearState();
        m_inHp10.clearState();
        m_inSection.clear();
        m_input.env = 0.f;
        m_switchShelf.clear();
        for (PreampPass& p : m_pass) p.clear();
        m_tone.clear();
        m_presence.clear();
        m_powerSection.clear();
        m_power.env = 0.f;
        m_powerInnerHp.clearState();
        m_post.clear();
    }

    void kernel(const float* in, float* out, int n) override
    {
        TwinKernels::frontPowerBack(*this, &ampFriedmanMiniBERMST::m_power, in, out, n);
    }
    bool kernelTwin(StagedAmp& other, const float* inA, float* outA, const float* inB, float* outB, int n) override
    {
        return TwinKernels::inputPreampPowerBack(*this, other, &ampFriedmanMiniBERMST::m_power, inA, outA, inB, outB, n);
    }

    // The stages around the power section: input() into the work buffer, the input section
    // and preamp() before it, back() after it; input() and preamp() are written once for one
    // channel or both (TwinKernels hands a Solo or a Duo).
    float* work(float* out) { return out; }
    template <class R>
    void input(const R& r)
    {
        r.lineIn([](auto& c) { return stages(c.m_hp84, c.m_inShelves, c.m_inHp5); });
    }

    // Written once for one channel or both (TwinKernels hands a Solo or a Duo).
    template <class R>
    void preamp(const R& r)
    {
        // The middle gain, tone stack and presence in one line: no pass of its own for the
        // gain or the one section.
        r.split(
            [](auto& c, float* x, int n) {
                line(x, x, n, c.m_inHp10, c.m_switchShelf);
                const float g = c.m_drive * c.m_switchGain;
                c.m_pass[0].process(x, n, g);
                c.m_pass[1].process(x, n, g);
                line(x, x, n, Scale{c.m_middleGain}, c.m_tone, c.m_presence, Scale{c.m_master});
            },
            // Two channels: each base-rate stretch between the raised-rate sections as one line,
            // so the lone sections and high-passes ride in the registers of the others.
            [](auto& a, auto& b, float* x, float* y, int n) {
                const float ga = a.m_drive * a.m_switchGain, gb = b.m_drive * b.m_switchGain;
                PreampPass *pa = a.m_pass, *pb = b.m_pass;
                lineTwin(x, x, y, y, n, std::tuple_cat(stages(a.m_inHp10, a.m_switchShelf), pa[0].front(ga)),
                         std::tuple_cat(stages(b.m_inHp10, b.m_switchShelf), pb[0].front(gb)));
                PreampPass::sectionTwin(pa[0], x, pb[0], y, n);
                lineTwin(x, x, y, y, n, std::tuple_cat(pa[0].back(), pa[1].front(ga)),
                         std::tuple_cat(pb[0].back(), pb[1].front(gb)));
                PreampPass::sectionTwin(pa[1], x, pb[1], y, n);
                const auto post = [](auto& c) {
                    return stages(Scale{c.m_middleGain}, c.m_tone, c.m_presence, Scale{c.m_master});
                };
                lineTwin(x, x, y, y, n, std::tuple_cat(pa[1].back(), post(a)), std::tuple_cat(pb[1].back(), post(b)));
            });
    }
    void back(float* x, float* out, int n) { TwinKernels::postBack(*this, x, out, n); }
    float outGain() const { return kOutputGain; }

    friend struct Staged::TwinKernels;

private:
    void updateTonestack(float treble, float middle, float bass)
    {
        m_tone.set({tri(Kind::PK, middle, kP5, middle::pk1, OnPoint::Upper),
                    tri(Kind::PK, middle, kP5, middle::pk2, OnPoint::Upper),
                    {Kind::LS, map(bass, kP5, kBassGain, OnPoint::Upper), 115.f, map(bass, kP5, kBassSlope, OnPoint::Upper)},
                    tri(Kind::HS, treble, kP5, kTreble, OnPoint::Upper)});
        m_middleGain = gain(map(middle, kP5, middle::gainDb, OnPoint::Upper));
    }

    FiltOnePole m_hp84, m_inHp5, m_inHp10, m_powerInnerHp;
    Bank<2> m_inShelves;
    OversampledSection m_inSection, m_powerSection;
    ShiftedStage m_input, m_power;
    PreampPass m_pass[2];
    Bank<1> m_switchShelf, m_presence;
    Bank<4> m_tone;
    Bank<3> m_post;
    float m_drive = 1.f, m_switchGain = 1.f, m_middleGain = 1.f, m_master = 1.f;
};

OV_REGISTER_FX(ampFriedmanMiniBERMST);
