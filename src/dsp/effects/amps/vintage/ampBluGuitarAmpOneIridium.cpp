/*
 * Runs a high-gain guitar amp as one fixed series: input shelves, gain with its shelf, a
 * high-pass, a first clipper, a second high-pass, the main tone chain, an offset push-pull clipper
 * and a last filter chain. Knob changes rewrite designs and gains, and the audio code just reads
 * them. One template, kernelOf, serves both a single instance and two run side by side, so a
 * change to the order of stages must be made for both cases. Filters hooked into another chain's
 * loop work on copies of their state, which have to be stored back after each block.
 */
#include "dsp/effects/amps/vintage/ampBluGuitarAmpOneIridium.h"

namespace {

using namespace Vintage;

const DSPLib::ParamSpec kTable[ampBluGuitarAmpOneIridium::kKnobs] = {
    DSPLib::knob(kIndexNames[0], 0.5f), DSPLib::knob(kIndexNames[1], 0.5f), DSPLib::knob(kIndexNames[2], 0.5f),
    DSPLib::knob(kIndexNames[3], 0.5f), DSPLib::knob(kIndexNames[4], 0.5f), DSPLib::knob(kIndexNames[5], 0.3f),
};

// Knob positions for the five-entry tables; kP6 is for those with six. A table must be read with
// the positions that match its length.
constexpr double kP5[] = {0, 0.25, 0.5, 0.75, 1};
constexpr double kP6[] = {0, 0.2, 0.4, 0.6, 0.8, 1};

namespace gainMap {
constexpr double mapped[] = {0, 0.21, 0.42, 0.71, 1};
constexpr double levelDb[] = {-39, -13, -6, -3, -1, 0};
constexpr double shelf[][3] = {{-16, 3000, 0.7}, {-11, 3000, 0.7}, {-6.5, 3000, 0.7},
                               {0, 2750, 1},     {8, 2500, 1.4},   {9, 2500, 1.4}};
} // namespace gainMap

namespace tone {
// The tone knobs are also bent first and then looked up again on kP5. Bass at 0.5 becomes 0.625,
// between the 0 and 2 dB points of bass1Db.
constexpr double bassM[] = {0, 0.3125, 0.625, 0.8125, 1};
constexpr double midM[] = {0, 0.3125, 0.625, 0.8125, 1};
constexpr double trebleM[] = {0, 0.215, 0.43, 0.715, 1};
constexpr double bass1Db[] = {-8, -4, 0, 2, 4};
// Flat up to a mapped 0.5, so this second bass peak joins in just for the upper part of the range.
constexpr double bass2Db[] = {0, 0, 0, 2, 4};
constexpr double midDb[] = {-19, -15, 0, 4, 5};
constexpr double midQ[] = {1.4, 1.1, 0.7, 0.3, 0.3};
constexpr double lowMidDb[] = {-2, -2, 0, 1, 5};
constexpr double lowTrebleDb[] = {-1, 0, 0, 4, 4};
constexpr double trebleDb[] = {-17, -15, 0, 6, 8};
constexpr double trebleHz[] = {5500, 5500, 3750, 2000, 2000};
constexpr double trebleArg[] = {1.5, 1.5, 2.3, 3, 2}; // below 0.25 the slope holds at 1.6
constexpr double treblePkDb[] = {0, 0, 0, 2, 4};
} // namespace tone

namespace master {
// Knob 0.5 becomes 0.77, which lies between the 3 dB and 10 dB points of levelDb.
constexpr double mapped[] = {0, 0.44, 0.77, 0.885, 1};
constexpr double levelDb[] = {-90, -10, 3, 10, 20, 30};
} // namespace master

constexpr float kVoicingHz[] = {250.f, 500.f, 1000.f, 2000.f, 4000.f, 16000.f};
// The dB each peak reaches at full knob. At 0.5 the 2000 Hz peak has 0.75 dB, and at 0 all six are
// flat.
constexpr float kVoicingWeight[] = {0.6f, 0.3f, 1.2f, 1.5f, 0.9f, 0.6f};

} // namespace

// The curves eight at a time with AVX; returns how many values it took.
__attribute__((target("avx"), noinline)) static int offsetCurvesWide(const RationalClipper& K, float gi, float go,
                                                                     float rest, float* x, int n)
{
    const wide::V8 gi8 = wide::splat(gi), go8 = wide::splat(go), rest8 = wide::splat(rest);
    // The same 0.1 stands in the four-lane and scalar code and in the rest value set with the
    // rate. All must agree, or silence would no longer come out as zero.
    const wide::V8 offset8 = wide::splat(0.1f);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const wide::V8 v = gi8 * wide::load(x + i);
        wide::store(x + i, go8 * (wide::knee(K, v - offset8) - wide::knee(K, -v)) - rest8);
    }
    // The caller goes on from this index. With n = 13, eight values are done here, four by the
    // quad loop and one by the scalar loop.
    return i;
}

// Four values at a time where it can (eight with AVX): the same operations per value.
void ampBluGuitarAmpOneIridium::OffsetPushPull::curves(float* x, int n) const
{
    using lanes::V4;
    const V4 gi4 = lanes::splat<V4>(gi), go4 = lanes::splat<V4>(go), rest4 = lanes::splat<V4>(rest);
    const V4 offset4 = lanes::splat<V4>(0.1f);
    // Kept behind chainQuads because the wide version is built with AVX instructions, which a
    // processor without AVX can't run.
    int i = chainQuads ? offsetCurvesWide(K, gi, go, rest, x, n) : 0;
    for (; i + 4 <= n; i += 4) {
        const V4 v = gi4 * lanes::load(x + i);
        lanes::store(x + i, go4 * (K(v - offset4) - K(-v)) - rest4);
    }
    for (; i < n; ++i) {
        const float v = gi * x[i];
        // The two halves are the knee of the signal, shifted by 0.1, minus the knee of its
        // inverse. The shift makes them unequal; at x = 0 they give go * (K(-0.1) - K(0)), which
        // is exactly rest, so the result is zero.
        x[i] = go * (K(v - 0.1f) - K(-v)) - rest;
    }
}

// The uneven curve turns signal into a varying DC offset, which the high-pass then takes out. Both
// work in place.
void ampBluGuitarAmpOneIridium::OffsetPushPull::process(float* x, int n)
{
    curves(x, n);
    hp.HPF_Process(x, x, n);
}

// Each instance keeps its own curve settings; just the two high-passes share a loop.
void ampBluGuitarAmpOneIridium::OffsetPushPull::processPair(OffsetPushPull& a, OffsetPushPull& b, float* xa, float* xb,
                                                            int n)
{
    a.curves(xa, n);
    b.curves(xb, n);
    hpPair(a.hp, b.hp, xa, xa, xb, xb, n);
}

ampBluGuitarAmpOneIridium::ampBluGuitarAmpOneIridium() : VintageAmp(kTable, 1, 2.854302f)
{
    onSampleRateChanged();
    applyDefaults();
}

// Sets what no knob touches: fixed filter slots, clipper constants and corner frequencies. The
// slots filled here lie in the same chains as the knob-driven ones, so the slot constants must not
// overlap.
void ampBluGuitarAmpOneIridium::onSampleRateChanged()
{
    const float rate = LibCommon::sampleRate;
    m_input.set({{Kind::LS, -43.f, 280.f, 3.8f}, {Kind::HS, -31.f, 12500.f, 3.2f}});
    m_post.setOne(kPostPower, {Kind::PK, -15.f, 1000.f, 0.55f});
    m_post.setOne(kFinal, {Kind::LS, 16.f, 65.f, 4.f});
    m_levelFactor = 0.5f;
    m_toneA.setOne(kHighCut, {Kind::HS, -10.f, 16000.f, 2.8f});
    m_hpIn.setHPF(5.f);
    m_hpOut.setHPF(10.f);
    m_pre.setRate();
    ShiftedClipper& pre = m_pre.form;
    // 3162.2776 is +70 dB and the output gain 0.7943282 is -2 dB, so even quiet input reaches the
    // clipper's knees.
    pre.gi = 3162.2776f;
    pre.go = 0.7943282f;
    pre.K = knee(0.092f, -0.092f, 0.84139514f, 1.f, 13.f, 0.84139514f, 1.f, 13.f);
    pre.a = envCoef(rate);
    pre.k = 0.f;
    pre.offset = 0.f;
    m_power.setRate();
    OffsetPushPull& pp = m_power.form;
    pp.gi = 0.94406086f;
    pp.go = 1.4125376f;
    pp.K = knee(0.055f, -0.055f, 0.84139514f, 1.f, 10.f, 0.84139514f, 1.f, 10.f);
    // Needs go and K already set, as it is the curve's output for zero input.
    pp.rest = pp.go * (pp.K(-0.1f) - pp.K(0.f));
    // The filter sits inside the stage and runs on its raised rate, so the corner is divided by
    // kFactor to land at 10 Hz.
    pp.hp.setHPF(10.f / (float)kFactor);
    m_toneA.setOne(kPostPre, {Kind::HS, 4.5f, 12000.f, 2.f});
}

// Works out the whole tone stack from all three knobs, since one section depends on two of them.
// Four sections go ahead of the power clipper and so change its drive; the two in m_post come
// after it and change just the tone.
void ampBluGuitarAmpOneIridium::updateTonestack(float trebleKnob, float middleKnob, float bassKnob)
{
    using namespace tone;
    const float b = map(bassKnob, kP5, bassM), m = map(middleKnob, kP5, midM), t = map(trebleKnob, kP5, trebleM);
    const float arg = t < 0.25f ? 1.6f : map(t, kP5, trebleArg);
    m_toneA.setOne(kToneA0, {Kind::PK, map(b, kP5, bass1Db), 180.f, 0.77f});
    // Middle and treble share this low shelf and their dB values add up: middle at 0 and treble at
    // 1 give -2 + 4 = 2 dB.
    m_toneA.setOne(kToneA0 + 1, {Kind::LS, (float)((double)map(m, kP5, lowMidDb) + (double)map(t, kP5, lowTrebleDb)), 30.f, 4.5f});
    m_toneA.setOne(kToneA0 + 2, {Kind::PK, map(m, kP5, midDb), 880.f, map(m, kP5, midQ)});
    m_toneA.setOne(kToneA0 + 3, {Kind::HS, map(t, kP5, trebleDb), map(t, kP5, trebleHz), arg});
    m_post.setOne(kToneB0, {Kind::PK, map(b, kP5, bass2Db), 250.f, 1.4f});
    m_post.setOne(kToneB0 + 1, {Kind::PK, map(t, kP5, treblePkDb), 3000.f, 2.3f});
}

void ampBluGuitarAmpOneIridium::onParameter(int index, float v)
{
    switch (index) {
    case kGain: {
        const float g = map(v, kP5, gainMap::mapped);
        m_level = gain(map(g, kP6, gainMap::levelDb));
        m_gainShelf.set({row(Kind::LS, g, kP6, gainMap::shelf)});
        break;
    }
    case kBass:
    case kMiddle:
    case kTreble: updateTonestack(param(kTreble), param(kMiddle), param(kBass)); break;
    // The master is the gain of the chain ahead of the power clipper, so it sets the drive, from
    // -90 dB at 0 to +30 dB at 1.
    case kMaster: m_toneA.setGain(gain(map(map(v, kP5, master::mapped), kP6, master::levelDb))); break;
    case kVoicing:
        for (int i = 0; i < 6; ++i) m_post.setOne(kVoicing0 + i, {Kind::PK, kVoicingWeight[i] * v, kVoicingHz[i], 0.7f});
        break;
    default: break;
    }
}

// One chain member of each of the K instances over its own samples: one pass for two.
template <int K, class ChainT>
static void chains(ampBluGuitarAmpOneIridium* const* amp, ChainT ampBluGuitarAmpOneIridium::*member, const float* const* from,
                   float* const* to, int n)
{
    if constexpr (K == 2)
        ChainT::processPair(amp[0]->*member, amp[1]->*member, from[0], to[0], from[1], to[1], n);
    else
        (amp[0]->*member).process(from[0], to[0], n);
}

// Runs the stages in order on K instances, with K fixed at compile time. After the input chain
// everything works in place on w.
template <int K>
void ampBluGuitarAmpOneIridium::kernelOf(ampBluGuitarAmpOneIridium* const* amp, const float* const* in, float* const* w,
                                         int n)
{
    if constexpr (K == 2) {
        // The gain shelves and the input high-passes as the input chains' output hook.
        // Lanes 0 and 1 the two instances, each ShelfHp's arithmetic below; the spare lanes zero.
        struct ShelfHpOut {
            __m128 gain, factor, b0, b1, b2, c, x, y;
            __m128d a1, a2, s1, s2;
            __m128 pairOut(__m128 v)
            {
                v = _mm_mul_ps(_mm_mul_ps(v, gain), factor);
                // A biquad with two state values per lane. Products with the input are formed in
                // float and then widened, while the states and feedback stay in double; changing
                // that would make the pair differ from a single run.
                const __m128d o = _mm_add_pd(_mm_cvtps_pd(_mm_mul_ps(b0, v)), s1);
                s1 = _mm_sub_pd(_mm_add_pd(s2, _mm_cvtps_pd(_mm_mul_ps(b1, v))), _mm_mul_pd(a1, o));
                s2 = _mm_sub_pd(_mm_cvtps_pd(_mm_mul_ps(b2, v)), _mm_mul_pd(a2, o));
                v = _mm_cvtpd_ps(o);
                // One-pole high-pass: x is the previous input and y the previous output, so x may
                // be replaced just after this line.
                y = _mm_mul_ps(c, _mm_sub_ps(_mm_add_ps(y, v), x));
                x = v;
                return y;
            }
        };
        ampBluGuitarAmpOneIridium &a = *amp[0], &b = *amp[1];
        const Chain<1>::OneRun ra = a.m_gainShelf.oneRun(), rb = b.m_gainShelf.oneRun();
        const FiltOnePole::HpRun ha = a.m_hpIn.hpRun(), hb = b.m_hpIn.hpRun();
        // The values fill the struct by position, so this list must keep the order of its members.
        ShelfHpOut h{_mm_setr_ps(a.m_level, b.m_level, 0.f, 0.f), _mm_setr_ps(a.m_levelFactor, b.m_levelFactor, 0.f, 0.f),
                     _mm_setr_ps(ra.b0, rb.b0, 0.f, 0.f),         _mm_setr_ps(ra.b1, rb.b1, 0.f, 0.f),
                     _mm_setr_ps(ra.b2, rb.b2, 0.f, 0.f),         _mm_setr_ps(ha.c, hb.c, 0.f, 0.f),
                     _mm_setr_ps(ha.x, hb.x, 0.f, 0.f),           _mm_setr_ps(ha.y, hb.y, 0.f, 0.f),
                     _mm_setr_pd(ra.a1, rb.a1),                   _mm_setr_pd(ra.a2, rb.a2),
                     _mm_setr_pd(ra.s1, rb.s1),                   _mm_setr_pd(ra.s2, rb.s2)};
        Chain<2>::processPair(a.m_input, b.m_input, in[0], w[0], in[1], w[1], n, h);
        alignas(16) float fx[4], fy[4];
        alignas(16) double d1[2], d2[2];
        _mm_store_ps(fx, h.x), _mm_store_ps(fy, h.y), _mm_store_pd(d1, h.s1), _mm_store_pd(d2, h.s2);
        // Start from the runs as taken, so the coefficients stay, and replace just the states with
        // those the loop ended on. Lane 0 goes back to a and lane 1 to b.
        Chain<1>::OneRun sa = ra, sb = rb;
        FiltOnePole::HpRun pa = ha, pb = hb;
        sa.s1 = d1[0], sb.s1 = d1[1], sa.s2 = d2[0], sb.s2 = d2[1];
        pa.x = fx[0], pb.x = fx[1], pa.y = fy[0], pb.y = fy[1];
        a.m_gainShelf.keep(sa), b.m_gainShelf.keep(sb);
        a.m_hpIn.keep(pa), b.m_hpIn.keep(pb);
    } else {
        // The gain shelf and the input high-pass as the input chain's output hook.
        struct ShelfHp {
            Chain<1>::OneRun shelf;
            FiltOnePole::HpRun hp;
            float gain, factor;
            float operator()(float y) { return hp(shelf(y * gain * factor)); }
        };
        ampBluGuitarAmpOneIridium& a = *amp[0];
        Through through;
        ShelfHp h{a.m_gainShelf.oneRun(), a.m_hpIn.hpRun(), a.m_level, a.m_levelFactor};
        a.m_input.process(in[0], w[0], n, through, h);
        a.m_gainShelf.keep(h.shelf);
        a.m_hpIn.keep(h.hp);
    }
    if constexpr (K == 2) {
        // The output high-passes as the tone chains' input hook.
        ampBluGuitarAmpOneIridium &a = *amp[0], &b = *amp[1];
        Stage<ShiftedClipper>::processPair(a.m_pre, b.m_pre, w[0], w[0], w[1], w[1], n);
        HpPairIn<false> h(a.m_hpOut, b.m_hpOut);
        decltype(a.m_toneA)::processPair(a.m_toneA, b.m_toneA, w[0], w[0], w[1], w[1], n, h);
        h.keep(a.m_hpOut, b.m_hpOut);
    } else {
        ampBluGuitarAmpOneIridium& a = *amp[0];
        a.m_pre.process(w[0], w[0], n);
        FiltOnePole::HpRun hp = a.m_hpOut.hpRun();
        // The output high-pass runs as the input hook here, so it sees each sample before the
        // first tone section and takes out DC left by the preamp clipper.
        a.m_toneA.process(w[0], w[0], n, hp);
        a.m_hpOut.keep(hp);
    }
    if constexpr (K == 2)
        Stage<OffsetPushPull>::processPair(amp[0]->m_power, amp[1]->m_power, w[0], w[0], w[1], w[1], n);
    else
        amp[0]->m_power.process(w[0], w[0], n);
    // Comes after the power stage, so its peaks and shelf shape the clipped sound without driving
    // the clipper.
    chains<K>(amp, &ampBluGuitarAmpOneIridium::m_post, w, w, n);
}

void ampBluGuitarAmpOneIridium::kernel(const float* in, float* w, int n)
{
    ampBluGuitarAmpOneIridium* const amp[1] = {this};
    const float* const from[1] = {in};
    float* const to[1] = {w};
    kernelOf<1>(amp, from, to, n);
}

void ampBluGuitarAmpOneIridium::runPair(ampBluGuitarAmpOneIridium& a, ampBluGuitarAmpOneIridium& b, const float* inA,
                                        float* outA, const float* inB, float* outB, int n)
{
    // The lambda takes its length as m, as the samples may arrive in pieces; it must use m and not
    // the n of the whole call.
    runPairPieces(a, b, inA, outA, inB, outB, n, [](ampBluGuitarAmpOneIridium* const* amp, const float* const* from, float* const* w, int m) {
        kernelOf<2>(amp, from, w, m);
    });
}

// Empties the filters and stages that remember past samples. m_level and m_levelFactor are plain
// gains and stay as set.
void ampBluGuitarAmpOneIridium::clearState()
{
    m_input.clear();
    m_gainShelf.clear();
    m_hpIn.clearState();
    m_hpOut.clearState();
    m_pre.clear();
    m_toneA.clear();
    m_power.clear();
    m_post.clear();
}
