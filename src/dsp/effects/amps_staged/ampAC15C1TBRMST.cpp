// Small class-A combo: no input stage, one envelope-shifted preamp stage pushed upward by its
// envelope, two tone knobs steering two filter sections through a two-way blend, push-pull
// power stage, and a tone-cut stage after the transformer.
#include "dsp/blocks/gain/KnobLaws.h"
#include "dsp/effects/amps_staged/StagedAmp.h"
#include "dsp/effects/amps_staged/StagedShared.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

#include <cmath>

namespace {

using namespace Staged;

constexpr int kKnobs = 5;
constexpr int F = 2;
constexpr float kOutputGain = 5.0118723f;

const DSPLib::ParamSpec kTable[kKnobs] = {
    DSPLib::knob(kIndexNames[0], 0.45f, 0), DSPLib::knob(kIndexNames[1], 0.5f, 0),
    DSPLib::knob(kIndexNames[2], 0.5f, 0),  DSPLib::knob(kIndexNames[3], 0.18f, 0),
    DSPLib::knob(kIndexNames[4], 0.6f, 0),
};

constexpr double kVolumeTaperPts[] = {0, 0.5, 0.75, 1};
constexpr double kVolumeTaper[] = {0, 0.5, 0.65, 1};
constexpr double kMakeUpPts[] = {0, 0.1, 0.2, 0.3, 0.4, 1};
constexpr double kMakeUpDb[] = {12, 11, 7, 3, 0, 0};
constexpr double kMasterTaperPts[] = {0, 0.1, 0.5, 1};
constexpr double kMasterTaper[] = {0, 0.25, 0.5, 1};

namespace cut {
constexpr double pts[] = {0, 0.25, 0.38, 0.5, 0.63, 0.75, 0.87, 1};
constexpr double k1[][3] = {{0, 33, 0.62},    {1.45, 33, 0.62}, {1.64, 29, 0.48}, {1.7, 26, 0.44},
                            {1.75, 25, 0.44}, {1.35, 32, 0.5},  {1.18, 29, 0.5},  {1.3, 29, 0.5}};
constexpr double k2[][3] = {{0, 115, 1.1},    {-0.75, 115, 1.1}, {-0.75, 115, 1.2}, {-0.6, 112, 1.3},
                            {-0.7, 112, 1.3}, {-0.75, 112, 1.3}, {-0.8, 112, 1.3},  {-0.85, 112, 1.1}};
constexpr double k3[][3] = {{0, 400, 1.5},    {-0.4, 400, 1.5},  {-0.8, 400, 1.5},   {-1.35, 430, 1.5},
                            {-2.2, 565, 1.9}, {-4.4, 780, 2.4},  {-9.6, 1400, 2.4},  {-24, 4300, 2}};
constexpr double k4[][3] = {{0, 350, 0.7}, {0, 350, 0.7},   {0, 350, 0.7},   {0, 350, 0.7},
                            {0, 350, 0.7}, {0.1, 350, 0.7}, {0.4, 350, 0.7}, {0.82, 450, 0.6}};
} // namespace cut

// Volume: two high shelves and the preamp drive in dB.
constexpr double volumePts[] = {0, 0.01, 0.1, 0.25, 0.38, 0.5, 0.63, 0.75, 1};
constexpr double volumeHs1[][3] = {{1.42, 250, 4.9}, {1.42, 250, 4.9}, {1.42, 250, 4.9}, {1.42, 240, 4.7}, {0.88, 185, 3.2},
                                          {0, 180, 2},      {2.6, 180, 2},    {1.72, 150, 2.4}, {0.5, 70, 2.4}};
constexpr double volumeHs2[][3] = {{9.55, 7400, 1.3},  {9.55, 7400, 1.3},  {9.55, 7400, 1.3},
                                          {7.55, 7800, 1.58}, {3.55, 6500, 1.65}, {0, 5800, 1.6},
                                          {-4.5, 5800, 1.6},  {-13.2, 4500, 2.15}, {-11, 5200, 1.57}};
constexpr double volumeDriveDb[] = {-500, -40, -28.5, -18.75, -6.37, 0, 3, 13.5, 17.3};

// Master: three high shelves (the first at 24 Hz) and the power drive in dB.
constexpr double masterPts[] = {0, 0.13, 0.25, 0.38, 0.5, 0.63, 0.75, 1};
constexpr double masterHs1[][2] = {{0, 2.2}, {0, 2.2}, {0, 2.2}, {0, 2.2}, {0, 2.2}, {1.8, 2.2}, {5.65, 2.5}, {4.3, 2.5}};
constexpr double masterHs2[][3] = {{1.21, 280, 3.5}, {1.21, 280, 3.5}, {1.21, 250, 3.5}, {0.58, 215, 2.9},
                                          {0, 125, 2},      {-0.8, 125, 2},   {-2.65, 110, 1.8}, {-2.48, 130, 2.1}};
constexpr double masterHs3[][3] = {{0.85, 7000, 2.8}, {0.85, 7000, 2.8}, {0.7, 7000, 3},    {0.4, 10000, 1.8},
                                          {0, 10000, 1.6},   {-0.25, 10000, 1.6}, {-1.05, 10000, 1.6}, {-1, 8200, 2}};
constexpr double masterDriveDb[] = {-120.7, -22.7, -13.5, -3.7, 0, 0.5, 1.75, 3.65};

constexpr RationalClipper kPreClip = RationalClipper::general(0.07f, 1.f, 9.f, 1.f, -0.08f, 1.f, 3.f, 1.f);

} // namespace

class ampAC15C1TBRMST : public StagedAmp {
public:
    ampAC15C1TBRMST() : StagedAmp(kTable)
    {
        onSampleRateChanged();
        applyDefaults();
    }

    void onSampleRateChanged() override
    {
        const float rate = LibCommon::sampleRate;
        m_preSection.setFactor(F);
        m_pre.r = kPreClip;
        m_pre.gOut = 3.758374f; // the same on both sides of the curve
        m_pre.beta = 0.5f;
        m_pre.alpha = sectionCoef(0.001f, F, rate);
        m_preFixed.set({{Kind::LS, -36.f, 70.f, 2.15f}, {Kind::HS, 4.4f, 5000.f, 1.7f}, {Kind::PK, 0.2f, 1150.f, 0.9f}});
        m_powerSection.setFactor(F);
        m_push.setCurveInfo(100.f, 100.f);
        m_push.setPostGainConst(1.5848932f);
        m_push.setDynamicBiasAttack(sectionCoef(0.001f, F, rate));
        m_push.setBiasLimit(0.25f);
        m_push.setDynamicBiasGain(-0.8f);
        m_transformer.setShape(3.f, 0.4f);
        m_transformer.setDelayForRate(rate);
        m_fixed.set({{Kind::LS, -17.1f, 55.f, 2.4f},
                     {Kind::LS, 6.9f, 240.f, 3.6f},
                     {Kind::HS, -6.9f, 570.f, 3.8f},
                     {Kind::HS, 19.7f, 2300.f, 3.2f},
                     {Kind::HS, -16.f, 12000.f, 2.5f}});
        m_outFilters.set({{Kind::LS, 5.f, 150.f, 3.f}, {Kind::PK, -3.f, 2000.f, 0.7f}});
        m_makeUpFall = KnobLaw::timeCoef(0.001, rate);
        m_makeUpRise = KnobLaw::timeCoef(0.2, rate);
        m_drive.setTime(0.01, double(F) * rate);
        m_preHpIn.setHPF(5.f);
        m_preHpOut.setHPF(10.f);
        m_powerInnerHp.setHPF(10.f / F);
        clearState();
    }

    // The master's texts show its tapered value (both forms, so a value and its text agree);
    // indexes past the last knob read "ERROR".
    std::wstring getParameterText(int index) override
    {
        if (index < 0 || index >= kKnobs) return L"ERROR";
        return getParameterText(index, getParameter(index));
    }
    std::wstring getParameterText(int index, float value) override
    {
        if (index < 0 || index >= kKnobs) return L"ERROR";
        if (index == 4 && value == value)
            return wstringWithFormat(L"%1.1f", double(map(DSPLib::clampParam(value), kMasterTaperPts, kMasterTaper)) * 10.0);
        return StagedAmp::getParameterText(index, value);
    }

protected:
    void onParameter(int index, float v) override
    {
        switch (index) {
        case 0: {
            const float vol = map(v, kVolumeTaperPts, kVolumeTaper);
            m_volume.set({tri(Kind::HS, vol, volumePts, volumeHs1), tri(Kind::HS, vol, volumePts, volumeHs2)});
            m_drive.target = gain(double(map(vol, volumePts, volumeDriveDb)) + 11.0);
            m_makeUp.target = gain(map(vol, kMakeUpPts, kMakeUpDb));
            break;
        }
        case 1:
        case 2: {
            const float t1 = param(1), t2 = param(2);
            Design s1[3], s2[3];
            chime::chimeSections(t1, t2, s1, s2);
            m_tone.set({s1[0], s1[1], s1[2], s2[0], s2[1], s2[2],
                        {Kind::LS, t2 > 0.5f ? 14.f * (t2 - 0.5f) : 0.f, 600.f, 4.f}});
            break;
        }
        case 3:
            m_cut.set({tri(Kind::PK, v, cut::pts, cut::k1), tri(Kind::PK, v, cut::pts, cut::k2),
                       tri(Kind::HS, v, cut::pts, cut::k3), tri(Kind::PK, v, cut::pts, cut::k4)});
            break;
        case 4: {
            m_masterValue = map(v, kMasterTaperPts, kMasterTaper);
            const float m = m_masterValue;
            // The first shelf sits at 24 Hz; its table holds gain and Q.
            double g[8], q[8];
            for (int i = 0; i < 8; ++i) g[i] = masterHs1[i][0], q[i] = masterHs1[i][1];
            m_master.set({{Kind::HS, map(m, masterPts, g), 24.f, map(m, masterPts, q)},
                          tri(Kind::HS, m, masterPts, masterHs2), tri(Kind::HS, m, masterPts, masterHs3)});
            m_push.setPreGain(gain(double(map(m, masterPts, masterDriveDb)) - 18.0));
            break;
        }
        default: break;
        }
    }

    void clearState() override
    {
        m_preHpIn.clearState();
        m_volume.clear();
        m_preFixed.clear();
        m_preSection.clear();
        m_pre.env = 0.f;
        m_preHpOut.clearState();
        m_fixed.clear();
        m_tone.clear();
        m_master.clear();
        m_powerSection.clear();
        m_push.reset();
        m_powerInnerHp.clearState();
        m_transformer.clear();
        m_cut.clear();
        m_outFilters.clear();
        m_makeUp.jump(m_makeUp.target);
        m_drive.jump(m_drive.target);
    }

    void kernel(const float* in, float* out, int n) override
    {
        TwinKernels::frontPowerBack(*this, &ampAC15C1TBRMST::m_push, in, out, n);
    }

    bool kernelTwin(StagedAmp& other, const float* inA, float* outA, const float* inB, float* outB, int n) override
    {
        return TwinKernels::frontPowerBack(*this, other, &ampAC15C1TBRMST::m_push, inA, outA, inB, outB, n);
    }

    // The kernel before and after its power section: front() fills the work buffer from the
    // input, written once for one channel or both (TwinKernels hands a Solo or a Duo).
    template <class R>
    void front(const R& r)
    {
        r.lineIn([](auto& c) { return stages(c.m_preHpIn, c.m_volume, c.m_preFixed); });
        auto one = [](auto& c, float* x, int n) {
            c.m_preSection.process(x, x, n, [&c](float* w, int m) { c.preStage(w, m); });
        };
        r.split(one, [one](auto& a, auto& b, float* x, float* y, int n) {
            a.m_preSection.processTwinOrEach(
                b.m_preSection, x, x, y, y, n, [&](float* wa, float* wb, int m) { a.preStage(b, wa, wb, m); },
                [&] {
                    one(a, x, n);
                    one(b, y, n);
                });
        });
        r.line([](auto& c) { return stages(c.m_preHpOut, c.m_fixed, c.m_tone, c.m_master); });
    }

    // A glide at its target stays there bit for bit: target - value is +0, times a coefficient
    // neither negative nor NaN still +0, and value + 0 is value (value finite and not zero).
    static bool atRest(const KnobLaw::OnePoleGlide& g, double coef)
    {
        return g.value == g.target && std::isfinite(g.value) && g.value != 0.f && std::isfinite(coef) && coef >= 0.0;
    }
    // The raised-rate stage: its serial part per sample with the drive's glide (so that a
    // volume jump from silence fades in instead of stepping), then its curve over the block.
    void preStage(float* w, int m)
    {
        auto p = m_pre.run();
        KnobLaw::OnePoleGlide g = m_drive;
        for (int i = 0; i < m; ++i) {
            p.gIn = g.next();
            w[i] = p.drive(w[i]);
        }
        curvePass(w, m, p.r, p.rest, p.gOut);
        m_drive.value = g.value;
        m_pre.gIn = p.gIn;
        m_pre.keep(p);
    }
    // preStage() of this channel (wa) and o (wb): both glides and envelopes in one register,
    // each lane KnobLaw::glide's and drive()'s operations in their order.
    void preStage(ampAC15C1TBRMST& o, float* wa, float* wb, int m)
    {
        if (m > 0 && atRest(m_drive, m_drive.coef) && atRest(o.m_drive, o.m_drive.coef)) {
            m_pre.gIn = m_drive.value;
            o.m_pre.gIn = o.m_drive.value;
            shiftedTwin(wa, m_pre, wb, o.m_pre, m);
            return;
        }
        auto pa = m_pre.run();
        auto pb = o.m_pre.run();
        duo::Shifted d(pa, pb);
        __m128 value = duo::two(m_drive.value, o.m_drive.value);
        const __m128 target = duo::two(m_drive.target, o.m_drive.target);
        const __m128d coef = _mm_setr_pd(m_drive.coef, o.m_drive.coef);
        for (int i = 0; i < m; ++i) {
            const __m128d step = _mm_mul_pd(_mm_cvtps_pd(_mm_sub_ps(target, value)), coef);
            value = _mm_cvtpd_ps(_mm_add_pd(_mm_cvtps_pd(value), step));
            d.gIn = value;
            duo::store(wa, wb, i, d.drive(duo::load(wa, wb, i)));
        }
        curvePass(wa, m, pa.r, pa.rest, pa.gOut);
        curvePass(wb, m, pb.r, pb.rest, pb.gOut);
        if (m > 0) {
            m_drive.value = m_pre.gIn = _mm_cvtss_f32(value);
            o.m_drive.value = o.m_pre.gIn = duo::hi(value);
        }
        d.keep(m_pre, o.m_pre);
    }

    void back(float* x, float* out, int n)
    {
        m_transformer.process(x, x, n);
        tail(x, out, n);
    }
    // back() of this channel (x) and o (y), their transformers in one pass.
    void back(ampAC15C1TBRMST& o, float* x, float* outA, float* y, float* outB, int n)
    {
        TransformerStage::processTwin(m_transformer, x, x, o.m_transformer, y, y, n);
        tail(o, x, outA, y, outB, n);
    }
    // back() after the transformer.
    void tail(float* x, float* out, int n)
    {
        m_cut.process(x, n);
        m_outFilters.process(x, n);
        // The make-up gain for low volumes falls at once but rises slowly, so that a volume jump
        // from the top to the bottom does not lift the loud tail still ringing through the
        // filters by up to 12 dB.
        for (int i = 0; i < n; ++i) {
            m_makeUp.coef = m_makeUp.target < m_makeUp.value ? m_makeUpFall : m_makeUpRise;
            out[i] = x[i] * kOutputGain * m_makeUp.next();
        }
    }
    // tail() of this channel (x) and o (y): the filters as one line, both make-up glides in one
    // register (each lane the comparison and KnobLaw::glide's operations in their order).
    void tail(ampAC15C1TBRMST& o, float* x, float* outA, float* y, float* outB, int n)
    {
        lineTwin(x, x, y, y, n, stages(m_cut, m_outFilters), stages(o.m_cut, o.m_outFilters));
        if (n > 0 && atRest(m_makeUp, m_makeUpRise) && atRest(o.m_makeUp, o.m_makeUpRise)) {
            // Not below its target, so each step picks the rise.
            m_makeUp.coef = m_makeUpRise;
            o.m_makeUp.coef = o.m_makeUpRise;
            const float ga = m_makeUp.value, gb = o.m_makeUp.value;
            lanes::each(n, [&](int i, auto tag) {
                using T = decltype(tag);
                lanes::put(outA + i, lanes::get<T>(x + i) * kOutputGain * ga);
                lanes::put(outB + i, lanes::get<T>(y + i) * kOutputGain * gb);
            });
            return;
        }
        __m128 value = duo::two(m_makeUp.value, o.m_makeUp.value);
        const __m128 target = duo::two(m_makeUp.target, o.m_makeUp.target), gain = _mm_set1_ps(kOutputGain);
        const __m128d fall = _mm_setr_pd(m_makeUpFall, o.m_makeUpFall), rise = _mm_setr_pd(m_makeUpRise, o.m_makeUpRise);
        __m128d coef = _mm_setr_pd(m_makeUp.coef, o.m_makeUp.coef);
        for (int i = 0; i < n; ++i) {
            const __m128 lower = _mm_cmplt_ps(target, value);
            const __m128d pick = _mm_castps_pd(_mm_unpacklo_ps(lower, lower));
            coef = _mm_or_pd(_mm_and_pd(pick, fall), _mm_andnot_pd(pick, rise));
            value = _mm_cvtpd_ps(_mm_add_pd(_mm_cvtps_pd(value), _mm_mul_pd(_mm_cvtps_pd(_mm_sub_ps(target, value)), coef)));
            duo::store(outA, outB, i, _mm_mul_ps(_mm_mul_ps(duo::load(x, y, i), gain), value));
        }
        m_makeUp.value = _mm_cvtss_f32(value);
        o.m_makeUp.value = duo::hi(value);
        m_makeUp.coef = _mm_cvtsd_f64(coef);
        o.m_makeUp.coef = _mm_cvtsd_f64(_mm_unpackhi_pd(coef, coef));
    }

    friend struct Staged::TwinKernels;

private:
    FiltOnePole m_preHpIn, m_preHpOut, m_powerInnerHp;
    Bank<2> m_volume, m_outFilters;
    Bank<3> m_preFixed, m_master;
    OversampledSection m_preSection, m_powerSection;
    ShiftedStage m_pre;
    Bank<5> m_fixed;
    Bank<7> m_tone;
    Bank<4> m_cut;
    NonLinearPushPull m_push;
    TransformerStage m_transformer;
    KnobLaw::OnePoleGlide m_makeUp, m_drive;
    double m_makeUpFall = 1.0, m_makeUpRise = 1.0;
    float m_masterValue = 0.5f;
};

OV_REGISTER_FX(ampAC15C1TBRMST);
