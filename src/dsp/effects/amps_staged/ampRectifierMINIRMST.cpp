// Small high-gain head in the simple layout: a two-piece gain map over four drive filters, the
// preamp pass run twice with a biased second clipper, master filters, an envelope-free
// push-pull power stage and a fixed output voicing.
#include "dsp/effects/amps_staged/StagedAmp.h"
#include "dsp/framework/FxRegistry.h"

namespace {

using namespace Staged;
using KnobMap::OnPoint;

constexpr int kKnobs = 6;
constexpr int F = 2;
constexpr float kOutputGain = 10.471285f;

const DSPLib::ParamSpec kTable[kKnobs] = {
    DSPLib::knob(kIndexNames[0], 0.6f),  DSPLib::knob(kIndexNames[1], 0.3f),  DSPLib::knob(kIndexNames[2], 0.3f),
    DSPLib::knob(kIndexNames[3], 0.95f), DSPLib::knob(kIndexNames[4], 0.85f), DSPLib::knob(kIndexNames[5], 0.6f),
};

constexpr double kP5[] = {0, 0.25, 0.5, 0.75, 1};

namespace gainKnob {
constexpr double pts[] = {0, 0.25, 0.5, 0.75, 0.8}; // of the knob's two-piece input map
constexpr double driveDb[] = {-6.7, -3.2, 0, 7.5, 8.1};
constexpr double hsGain[] = {-35.4, -8.8, 0, 0, 0};
constexpr double hsSlope[] = {4, 2, 2, 2, 2};
constexpr double ls[][2] = {{0, 1500}, {0, 1500}, {0, 1500}, {8, 1500}, {9.4, 1460}};
constexpr double pk[][3] = {{7.2, 2050, 0.54}, {7.2, 2050, 0.54}, {7.2, 2050, 0.54}, {11, 1900, 0.8}, {11, 1820, 0.8}};
constexpr double bassGain[] = {-3, -3, 0, 14, 14};
} // namespace gainKnob

namespace middle {
constexpr double pk[][3] = {{-3.2, 600, 0.6}, {-2, 600, 0.6}, {0, 550, 0.65}, {0.4, 500, 0.7}, {0.9, 600, 0.7}};
constexpr double gainDb[] = {-1, 0, 0, 0.5, 1.2};
} // namespace middle

namespace bass {
constexpr double pk[][2] = {{1.4, 800}, {1.1, 800}, {0, 650}, {-2, 500}, {-2, 500}};
constexpr double ls[][3] = {{-3.4, 200, 0.7}, {-1.6, 200, 0.7}, {0, 160, 1.2}, {7.3, 120, 1.8}, {9.7, 100, 1.8}};
} // namespace bass

namespace treble {
// The high shelf's gain steps at 0.75.
constexpr double hsGainLeft[] = {-2.5, -2.5, 0, 3.5, 10.1};
constexpr double hsGainRight[] = {-2.5, -2.5, 0, 3.8, 10.1};
constexpr double hsFreq[] = {1900, 1900, 1900, 1900, 2600};
constexpr double hsSlope[] = {1.5, 1.5, 1.5, 1.5, 2};
constexpr double pk[][3] = {{3.3, 550, 0.4}, {2, 600, 0.7}, {0, 500, 0.7}, {-1.6, 400, 0.7}, {-3.4, 400, 0.7}};
} // namespace treble

namespace presence {
constexpr double lsGain[] = {1.5, 1.5, 0, 0, 0};
constexpr double hsGain[] = {-14, -4.2, 0, 1.7, 3};
// The high shelf's frequency steps at 0.75.
constexpr double hsFreqLeft[] = {4500, 2000, 1500, 4000, 800};
constexpr double hsFreqRight[] = {4500, 2000, 1500, 1000, 800};
constexpr double hsSlope[] = {1.8, 4, 4, 4, 4};
} // namespace presence

namespace master {
constexpr double taperPts[] = {0, 0.1, 0.4, 1};
constexpr double taper[] = {0, 0.1875, 0.25, 0.8};
constexpr double driveDb[] = {-22.5, -13.1, -6, 0, 7.1};
constexpr double ls[][3] = {{-30, 6000, 0.7}, {-3, 10000, 0.7}, {0, 6000, 1.5}, {2, 4500, 1.8}, {3.5, 3000, 2}};
constexpr double pk[][3] = {{-10, 2000, 0.6}, {-1.2, 2000, 0.8}, {0, 2000, 0.8}, {2, 1950, 1.2}, {4, 1900, 1.5}};
} // namespace master

constexpr RationalClipper kClip = RationalClipper::general(0.4f, 0.84139514f, 2.f, 1.f, -0.35f, 0.84139514f, 3.f, 1.f);
constexpr RationalClipper kPowerClip =
    RationalClipper::general(0.15f, 0.84139514f, 3.f, 1.f, -0.15f, 0.84139514f, 3.f, 1.f);

// The serial steps of a stage after its filters, each step one sample behind the one before
// it: a turn runs first on sample i, second on i - 1 and drive on i - 2, so their chains
// overlap instead of one sample's whole path filling the core's window before the next sample
// can start. Each step still sees its samples in order (the same bits as the three in turn).
template <class Load, class Store, class First, class Second, class Drive>
[[gnu::always_inline]] inline void skewed(int m, Load&& load, Store&& store, First&& first, Second&& second,
                                          Drive&& drive)
{
    if (m < 2) {
        for (int i = 0; i < m; ++i) store(i, drive(second(first(load(i)))));
        return;
    }
    auto s = second(first(load(0)));
    auto f = first(load(1));
    for (int i = 2; i < m; ++i) {
        const auto next = first(load(i));
        const auto t = second(f);
        store(i - 2, drive(s));
        s = t;
        f = next;
    }
    const auto t = second(f);
    store(m - 2, drive(s));
    store(m - 1, drive(t));
}
// shifted(w, m, st, before...) with the filters split into first and second for skewed().
template <class First, class Second>
inline void driven(float* w, int m, ShiftedStage& st, First&& first, Second&& second)
{
    auto s = st.run();
    const RationalClipper c = s.r;
    skewed(
        m, [&](int i) { return w[i]; }, [&](int i, float v) { w[i] = v; }, first, second,
        [&](float v) { return s.drive(v); });
    curvePass(w, m, c, s.rest, s.gOut);
    st.keep(s);
}
// shiftedTwin(wa, sa, wb, sb, before, m) the same way.
template <class First, class Second>
inline void drivenTwin(float* wa, ShiftedStage& sa, float* wb, ShiftedStage& sb, First&& first, Second&& second, int m)
{
    auto a = sa.run();
    auto b = sb.run();
    duo::Shifted d(a, b);
    skewed(
        m, [&](int i) { return duo::load(wa, wb, i); }, [&](int i, __m128 v) { duo::store(wa, wb, i, v); }, first,
        second, [&](__m128 v) { return d.drive(v); });
    d.keep(a, b);
    curvePass(wa, m, a.r, a.rest, a.gOut);
    curvePass(wb, m, b.r, b.rest, b.gOut);
    sa.keep(a);
    sb.keep(b);
}

// One preamp pass: the four drive filters, then the two clippers with the filters between
// them. The two passes of a block are two such stages in series, each with its own filter
// and envelope states, so no pass's tail leaks into the next block's other pass.
struct PreampPass {
    Bank<4> driveFilters;
    FiltOnePole hp70, hp10, innerLp, innerHp;
    OversampledSection section;
    Bank<1> innerShelf, out;
    ShiftedStage stage;

    void init(float rate)
    {
        hp70.setHPF(70.f);
        hp10.setHPF(10.f);
        section.setFactor(F);
        innerShelf.set({{Kind::LS, -12.f, float(100 / F), 1.8f}});
        innerLp.setLPF(1595.f / F);
        innerHp.setHPF(70.f / F);
        stage.r = kClip;
        stage.gIn = 11.220183f;
        stage.gOut = 0.070794582f;
        stage.bias = 0.1f;
        // The bias's constant output is taken out here: the high-passes after the stage remove
        // it anyway, and a start from silence then needs no seconds to settle.
        stage.rest = kClip(0.1f);
        stage.alpha = sectionCoef(0.001f, F, rate);
        out.set({{Kind::HP, 0.f, 94.f, 1.5f}});
    }
    void clear()
    {
        driveFilters.clear();
        hp70.clearState();
        hp10.clearState();
        innerLp.clearState();
        innerHp.clearState();
        section.clear();
        innerShelf.clear();
        stage.env = 0.f;
        out.clear();
    }
    void process(float* x, int n)
    {
        line(x, x, n, driveFilters, hp70);
        section.process(x, x, n, [this](float* w, int m) { inner(w, m); });
        line(x, x, n, out, hp10);
    }
    // The stages before and after the raised-rate section, for a joint line that takes them in.
    auto front() { return stages(driveFilters, hp70); }
    auto back() { return stages(out, hp10); }
    // The raised-rate section of a.process() and b.process() in one pass (the same bits); the
    // lines around it are the caller's.
    static void sectionTwin(PreampPass& a, float* x, PreampPass& b, float* y, int n)
    {
        a.section.processTwinOrEach(
            b.section, x, x, y, y, n,
            [&](float* wa, float* wb, int m) {
                shapePass(wa, m, [](auto v) { return kClip(11.220183f * v); });
                shapePass(wb, m, [](auto v) { return kClip(11.220183f * v); });
                BankPair shelf(a.innerShelf, b.innerShelf);
                auto la = lowPass(a.innerLp);
                auto ha = a.innerHp.hpRun();
                auto lb = lowPass(b.innerLp);
                auto hb = b.innerHp.hpRun();
                duo::Lp lp{duo::two(la.b0, lb.b0), duo::two(la.a1, lb.a1), duo::two(la.y, lb.y)};
                duo::Hp h(ha, hb);
                drivenTwin(
                    wa, a.stage, wb, b.stage, [&](__m128 v) { return shelf.lanes(v); }, [&](__m128 v) { return h(lp(v)); },
                    m);
                shelf.keep(a.innerShelf, b.innerShelf);
                la.y = _mm_cvtss_f32(lp.y), lb.y = duo::hi(lp.y);
                la.keep();
                lb.keep();
                h.keep(ha, hb);
                a.innerHp.keep(ha);
                b.innerHp.keep(hb);
            },
            [&] {
                a.section.process(x, x, n, [&a](float* w, int m) { a.inner(w, m); });
                b.section.process(y, y, n, [&b](float* w, int m) { b.inner(w, m); });
            });
    }

private:
    void inner(float* w, int m)
    {
        shapePass(w, m, [](auto v) { return kClip(11.220183f * v); });
        auto b = innerShelf.run();
        auto l = lowPass(innerLp);
        auto h = innerHp.hpRun();
        driven(w, m, stage, [&](float v) { return b(v); }, [&](float v) { return h(l(v)); });
        innerShelf.keep(b);
        l.keep();
        innerHp.keep(h);
    }
};

} // namespace

class ampRectifierMINIRMST : public StagedAmp {
public:
    ampRectifierMINIRMST() : StagedAmp(kTable)
    {
        onSampleRateChanged();
        applyDefaults();
    }

    void onSampleRateChanged() override
    {
        const float rate = LibCommon::sampleRate;
        m_hp124.setHPF(124.f);
        m_inHp84.setHPF(84.f);
        m_inHp70.setHPF(70.f);
        m_inSection.setFactor(F);
        m_input.r = kClip;
        m_input.gIn = 1.9952624f;
        m_input.alpha = sectionCoef(0.001f, F, rate);
        for (PreampPass& p : m_pass) p.init(rate);
        m_powerSection.setFactor(F);
        m_power.r = kPowerClip;
        m_power.gIn = 19.952621f;
        m_power.gOut = 0.12589255f;
        m_power.cap = 0.f;
        m_powerInnerHp.setHPF(10.f / F);
        m_post.set({{Kind::PK, 1.9f, 10000.f, 0.7f},
                    {Kind::PK, -5.f, 1000.f, 0.35f},
                    {Kind::HP, 0.f, 25.f, 0.7f},
                    {Kind::PK, -3.f, 22.f, 0.7f},
                    {Kind::PK, -4.5f, 500.f, 0.7f},
                    {Kind::PK, 1.2f, 4000.f, 0.7f},
                    {Kind::PK, 4.2f, 8000.f, 0.7f}});
        clearState();
    }

protected:
    void onParameter(int index, float v) override
    {
        switch (index) {
        case 0: {
            using namespace gainKnob;
            const float y = v < 0.5f ? v : 0.5f + 0.3f * 2.f * (v - 0.5f);
            m_drive = gain(map(y, pts, driveDb, OnPoint::Upper));
            const Design ds[] = {{Kind::HS, map(y, pts, hsGain, OnPoint::Upper), 100.f, map(y, pts, hsSlope, OnPoint::Upper)},
                                pair(Kind::LS, y, pts, ls, 4.f, OnPoint::Upper),
                                tri(Kind::PK, y, pts, pk, OnPoint::Upper),
                                {Kind::LS, map(y, pts, bassGain, OnPoint::Upper), 45.f, 4.f}};
            for (PreampPass& p : m_pass) p.driveFilters.set({ds[0], ds[1], ds[2], ds[3]});
            break;
        }
        case 1:
        case 2:
        case 3: updateTonestack(param(3), param(2), param(1)); break;
        case 4: {
            using namespace presence;
            m_presence.set({{Kind::LS, map(v, kP5, lsGain, OnPoint::Upper), 200.f, 2.f},
                            {Kind::HS, map(v, kP5, hsGain, OnPoint::Upper),
                             (float)KnobMap::at((double)v, kP5, hsFreqLeft, hsFreqRight, OnPoint::Upper),
                             map(v, kP5, hsSlope, OnPoint::Upper)}});
            break;
        }
        case 5: {
            using namespace master;
            m_trim = v < 0.5f ? 1.f : gain(-5.0 * (double(v) - 0.5));
            const float t = map(v, taperPts, taper, OnPoint::Upper);
            m_master = gain(map(t, kP5, driveDb, OnPoint::Upper));
            m_masterFilters.set({tri(Kind::LS, t, kP5, ls, OnPoint::Upper), tri(Kind::PK, t, kP5, pk, OnPoint::Upper),
                                 {Kind::HS, 0.f, 12000.f, 3.f}});
            break;
        }
        default: break;
        }
    }

    void clearState() override
    {
        m_hp124.clearState();
        m_inHp84.clearState();
        m_inHp70.clearState();
        m_inSection.clear();
        m_input.env = 0.f;
        for (PreampPass& p : m_pass) p.clear();
        m_tone.clear();
        m_presence.clear();
        m_masterFilters.clear();
        m_powerSection.clear();
        m_power.env = 0.f;
        m_powerInnerHp.clearState();
        m_post.clear();
    }

    void kernel(const float* in, float* out, int n) override
    {
        TwinKernels::frontPowerBack(*this, &ampRectifierMINIRMST::m_power, in, out, n);
    }
    bool kernelTwin(StagedAmp& other, const float* inA, float* outA, const float* inB, float* outB, int n) override
    {
        return TwinKernels::inputPreampPowerBack(*this, other, &ampRectifierMINIRMST::m_power, inA, outA, inB, outB, n);
    }

    // The stages around the power section: input() into the work buffer, the input section
    // and preamp() before it, back() after it; input() and preamp() are written once for one
    // channel or both (TwinKernels hands a Solo or a Duo).
    float* work(float* out) { return out; }
    template <class R>
    void input(const R& r)
    {
        r.lineIn([](auto& c) { return stages(c.m_hp124, c.m_inHp84); });
    }

    // Written once for one channel or both (TwinKernels hands a Solo or a Duo).
    template <class R>
    void preamp(const R& r)
    {
        r.split(
            [](auto& c, float* x, int n) {
                line(x, x, n, c.m_inHp70, Scale{c.m_drive});
                c.m_pass[0].process(x, n);
                c.m_pass[1].process(x, n);
                line(x, x, n, Scale{c.m_middleGain}, c.m_tone, c.m_presence, Scale{c.m_master}, c.m_masterFilters);
            },
            // Two channels: each base-rate stretch between the raised-rate sections as one line.
            [](auto& a, auto& b, float* x, float* y, int n) {
                PreampPass *pa = a.m_pass, *pb = b.m_pass;
                lineTwin(x, x, y, y, n, std::tuple_cat(stages(a.m_inHp70, Scale{a.m_drive}), pa[0].front()),
                         std::tuple_cat(stages(b.m_inHp70, Scale{b.m_drive}), pb[0].front()));
                PreampPass::sectionTwin(pa[0], x, pb[0], y, n);
                lineTwin(x, x, y, y, n, std::tuple_cat(pa[0].back(), pa[1].front()),
                         std::tuple_cat(pb[0].back(), pb[1].front()));
                PreampPass::sectionTwin(pa[1], x, pb[1], y, n);
                const auto post = [](auto& c) {
                    return stages(Scale{c.m_middleGain}, c.m_tone, c.m_presence, Scale{c.m_master}, c.m_masterFilters);
                };
                lineTwin(x, x, y, y, n, std::tuple_cat(pa[1].back(), post(a)), std::tuple_cat(pb[1].back(), post(b)));
            });
    }
    void back(float* x, float* out, int n) { TwinKernels::postBack(*this, x, out, n); }
    float outGain() const { return kOutputGain * m_trim; }

    friend struct Staged::TwinKernels;

private:
    void updateTonestack(float t, float middle, float b)
    {
        m_tone.set({tri(Kind::PK, middle, kP5, middle::pk, OnPoint::Upper),
                    pair(Kind::PK, b, kP5, bass::pk, 1.f, OnPoint::Upper),
                    tri(Kind::LS, b, kP5, bass::ls, OnPoint::Upper),
                    {Kind::HS, (float)KnobMap::at((double)t, kP5, treble::hsGainLeft, treble::hsGainRight, OnPoint::Upper),
                     map(t, kP5, treble::hsFreq, OnPoint::Upper), map(t, kP5, treble::hsSlope, OnPoint::Upper)},
                    tri(Kind::PK, t, kP5, treble::pk, OnPoint::Upper)});
        m_middleGain = gain(map(middle, kP5, middle::gainDb, OnPoint::Upper));
    }

    FiltOnePole m_hp124, m_inHp84, m_inHp70, m_powerInnerHp;
    OversampledSection m_inSection, m_powerSection;
    ShiftedStage m_input;
    PreampPass m_pass[2];
    PushPullStage m_power;
    Bank<5> m_tone;
    Bank<2> m_presence;
    Bank<3> m_masterFilters;
    Bank<7> m_post;
    float m_drive = 1.f, m_middleGain = 1.f, m_master = 1.f, m_trim = 1.f;
};

OV_REGISTER_FX(ampRectifierMINIRMST);
