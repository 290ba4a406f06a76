/*
 * Runs the signal through two biased soft clips with gains and filters around them. The drive,
 * tone and volume knobs only set targets; kernel, once every 32 samples, moves the drive and tone
 * positions a little and redesigns the sections that depend on them. Between those points run()
 * passes the audio through in a fixed order while the gains glide per sample. m_dirty forces a
 * redesign when the rate or the Low/High switch changes. The two fused passes keep filter memory
 * in m_shelfHistory and m_backHistory, so a clear must reach those arrays too.
 */
#include "dsp/effects/drive_classic/JhsDrive.h"
#include "dsp/blocks/filters/BiquadSection.h"
#include "dsp/blocks/curves/KneeClipper.h"
#include "dsp/blocks/gain/KnobLaws.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"
#include "platform/vdsp/Lanes.h"

#include <algorithm>
#include <cmath>

namespace DriveClassic {

namespace {
// std::fabs per lane: the sign bit cleared (so -0 gives +0, as fabs does).
float magnitude(float v) { return std::fabs(v); }
lanes::V4 magnitude(lanes::V4 v) {
    typedef int I4 __attribute__((vector_size(16)));
    return lanes::V4(I4(v) & I4{0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff});
}
} // namespace

// Needs n of at least 2 and strictly rising xs, since t divides by their spacing. With the drive
// table, d = 0.2 lies between 0.15 (0 dB) and 0.25 (4.5 dB), so t is 0.5 and the result 2.25.
float piecewise(const float* xs, const float* ys, int n, float x) {
    int i = 1;
    while (i < n - 1 && xs[i] < x) ++i;
    const float t = (x - xs[i - 1]) / (xs[i] - xs[i - 1]);
    return ys[i - 1] + t * (ys[i] - ys[i - 1]);
}

float jhsTaper(float v) { return KnobLaw::knobValueMapping(v); }

float jhsVolume(float v) {
    if (v < 0.5f) return knobCurve(2.f * v);
    return float(std::pow(10.0, (double(v) - 0.5) * 2.0 * 12.0 / 20.0));
}

namespace {
// The knee of JhsClip four lanes at a time without branches: each sample takes the same float
// operations as KneeClip::shape, so the same bits.
inline void jhsKnee(float* x, int n) {
    lanes::each(n, [&](int i, auto tag) {
        using V = decltype(tag);
        const V y = lanes::get<V>(x + i);
        const V zero = lanes::splat<V>(0.f), t = lanes::splat<V>(JhsClip::T);
        const V m = magnitude(y);
        const V d = m - t;
        // Leaves T with slope c3 / c1, about 0.71, and levels off toward T + c3 / c2, about 1.04;
        // an input of 1.9 gives about 1.018. Below T the divisor can reach zero, near a magnitude
        // of 0.7, but the select that follows drops that lane.
        const V bent = t + lanes::splat<V>(JhsClip::c3) * d / (lanes::splat<V>(JhsClip::c2) * d + lanes::splat<V>(JhsClip::c1));
        const V r = m > t ? bent : m;
        lanes::put(x + i, y < zero ? -r : r);
    });
}
} // namespace

void JhsClip::process(float* x, int n) {
    // The envelope recursion alone, then the knee.
    float e = env;
    for (int i = 0; i < n; ++i) {
        // The envelope reads the sample before the bias goes in, so the bias cannot feed back into
        // it. With a positive shift the bias pushes upward whatever the sample's sign, so positive
        // peaks meet the knee sooner.
        e += (std::fabs(x[i]) - e) * coef;
        x[i] = x[i] + e * shift + offset;
    }
    env = e;
    jhsKnee(x, n);
}

} // namespace DriveClassic

using namespace DriveClassic;

namespace {
std::wstring highLowText(float v) { return v > 0.5f ? L"High" : L"Low"; }
const DSPLib::ParamSpec kParams[] = {
    DSPLib::knob(L"0", 0.5f),
    DSPLib::knob(L"1", 0.6f),
    DSPLib::knob(L"2", 0.35f),
    DSPLib::knob(L"3", 0.f, 0, highLowText),
};
// x times a glide stepped once per sample.
void scale(Glide& g, float* x, int n) {
    if (g.settled()) {
        const float v = g.current;
        for (int i = 0; i < n; ++i) x[i] *= v;
    } else {
        for (int i = 0; i < n; ++i) x[i] *= g.step();
    }
}
} // namespace

FxJHSSuperBoltV2::FxJHSSuperBoltV2() : RuveDriveChain(kParams) {
    m_clip1.shift = 0.5f;
    m_clip2.shift = 0.2f;
    updateDriveKnob();
    updateToneKnob();
    applyDefaults();
    onSampleRateChanged();
}

void FxJHSSuperBoltV2::onSampleRateChanged() {
    setOversampling();
    m_aa3.setUpSampleFactor(kFactor);
    m_aa4.setUpSampleFactor(kFactor);
    m_aa3.setFused(true);
    m_aa4.setFused(true);
    // One-pole coefficient for a 1 ms time constant at the oversampled rate, where the clips run.
    // At 48 kHz and a factor of 8 that is 384 samples, so k is about 0.0026.
    const float k = float(1.0 - std::exp(-1.0 / (double(m_factor) * double(dspRate()) * 0.001)));
    m_clip1.coef = m_clip2.coef = k;
    m_postHp.setHPF(60.f);
    m_lowBump.setPK(3.f, 120.f, 2.f);
    m_lowNotch.setPK(-4.f, 80.f, 4.f);
    m_presence.setHS(2.f, 5000.f, 4.f);
    m_airCut.setHS(-2.f, 10000.f, 4.f);
    m_dc.DCBlockSetFc(20.f);
    m_dirty = true; // rate-dependent sections follow at the next control step
}

void FxJHSSuperBoltV2::applyKnob(int index, float v) {
    switch (index) {
    case 0: m_driveTarget = jhsTaper(v); break;
    case 1: m_toneTarget = jhsTaper(v); break;
    case 2: m_vol.target = jhsVolume(v); break;
    case 3:
        // The switch acts through m_g1.target, which updateDriveKnob computes, so m_dirty is
        // needed even when the drive knob is at rest. Exactly 0.5 counts as Low.
        m_mode = v > 0.5f ? 1 : 0;
        m_boostDb = m_mode ? 6.5f : 0.f;
        m_dirty = true;
        break;
    default: break;
    }
}

void FxJHSSuperBoltV2::updateDriveKnob() {
    static const float ds[] = {0.f, 0.15f, 0.25f, 0.35f, 0.5f, 0.65f, 0.75f, 0.85f, 1.f};
    static const float Dt[] = {-92.f, 0.f, 4.5f, 7.5f, 10.5f, 13.f, 14.2f, 15.5f, 16.8f};
    static const float gat[] = {11.f, 11.f, 8.5f, 6.5f, 4.3f, 2.1f, 1.f, 0.f, -0.2f};
    static const float fat[] = {1600.f, 1600.f, 1500.f, 1500.f, 1500.f, 1500.f, 1500.f, 1500.f, 1500.f};
    static const float gbt[] = {-4.f, -4.f, -5.5f, -5.5f, -6.5f, -7.f, -7.f, -6.8f, -7.5f};
    static const float fbt[] = {12000.f, 12000.f, 12000.f, 11000.f, 11000.f, 11000.f, 11000.f, 10200.f, 10000.f};
    const float d = m_drivePos;
    m_D = piecewise(ds, Dt, 9, d);
    m_rumble.setHP(0.f, 24.f, 0.7f);
    m_lowCut.setLS(-20.f, 55.f, 2.3f);
    m_upperMid.setHS(piecewise(ds, gat, 9, d), piecewise(ds, fat, 9, d), 2.3f);
    m_top.setHS(piecewise(ds, gbt, 9, d), piecewise(ds, fbt, 9, d), 2.3f);
    // The parts add up in dB: d = 0.5 gives 10.5 + 20 = 30.5 dB, a gain of about 33.5, and the
    // High setting makes it 37 dB, about 70.8.
    m_g1.target = float(std::pow(10.0, (double(m_D) + 20.0 + double(m_boostDb)) / 20.0));
    double Q, P, hs, h2;
    // The branches meet at d = 0.5, where both give Q = -3, P = -13, hs = -23.5 and h2 = 0, so the
    // sweep has no jump there. A constant changed in one branch must keep these shared values.
    if (d <= 0.5f) {
        Q = 12.0 * d - 9.0;
        P = -12.0 * d - 7.0;
        hs = -23.5;
        h2 = 0.0;
    } else {
        const double h = 2.0 * (double(d) - 0.5);
        const double m = 4.21980554357958 * h - 7.55416888963009 * h * h + 6.50488331731685 * h * h * h -
                         2.17069664375595 * h * h * h * h;
        Q = 12.0 * m - 3.0;
        P = -13.0 - h;
        hs = -13.0 * h - 23.5;
        h2 = -5.0 * m;
    }
    m_g2.target = float(std::pow(10.0, Q / 20.0));
    m_g3.target = float(std::pow(10.0, P / 20.0));
    m_trebleCut.setHS(float(hs), 10000.f, 2.f);
    // This section runs on the oversampled signal in clipAndShelf, where the same coefficients act
    // m_factor times higher, so the corner is divided by that factor.
    m_stage2Shelf.setHS(float(h2), 10000.f / float(m_factor), 3.5f);
}

// Treble is traded against level: at t = 1 the 2 kHz shelf lifts 6 dB and m_g4 takes off 3 dB,
// while m_g0 adds 3 dB ahead of the clips and drives them harder. At t = 0.5 these three are
// neutral.
void FxJHSSuperBoltV2::updateToneKnob() {
    static const float t1[] = {0.f, 0.25f, 0.38f, 0.5f, 0.63f, 0.75f, 1.f};
    static const float At[] = {-8.f, -3.f, -1.5f, 0.f, 4.f, 5.f, 6.f};
    static const float Bt[] = {2.f, 1.5f, 1.f, 0.f, -1.5f, -2.f, -3.f};
    static const float t2[] = {0.f, 0.25f, 0.35f, 0.5f, 0.65f, 0.75f, 0.85f, 1.f};
    static const float mt[] = {-4.75f, -3.5f, -2.2f, -1.f, -0.35f, 0.f, 0.27f, 0.57f};
    static const float lt[] = {290.f, 240.f, 190.f, 140.f, 140.f, 95.f, 95.f, 95.f};
    const float t = m_tonePos;
    m_tonePresence.setHS(piecewise(t1, At, 7, t), 2000.f, 4.f);
    m_g4.target = float(std::pow(10.0, double(piecewise(t1, Bt, 7, t)) / 20.0));
    m_g0.target = t > 0.5f ? float(std::pow(10.0, 2.0 * (double(t) - 0.5) * 3.0 / 20.0)) : 1.f;
    m_interHp.setHPF(19.f);
    m_toneLow.setHS(piecewise(t2, mt, 8, t), piecewise(t2, lt, 8, t), 2.f);
}

// Empties filter, resampler and envelope memory but leaves the knob positions, the gain glides'
// current values and m_phase as they are.
void FxJHSSuperBoltV2::clearSignal() {
    for (FiltBiquad* f : {&m_rumble, &m_lowCut, &m_upperMid, &m_top, &m_stage2Shelf, &m_toneLow, &m_tonePresence,
                          &m_trebleCut, &m_lowBump, &m_lowNotch, &m_presence, &m_airCut})
        f->clear();
    m_interHp.clear();
    m_postHp.clear();
    m_dc.clear();
    m_aa3.clearHistory();
    m_aa4.clearHistory();
    m_clip1.env = m_clip2.env = 0.f;
    for (float& h : m_shelfHistory) h = 0.f;
    for (auto& row : m_backHistory)
        for (float& h : row) h = 0.f;
    // The knob-driven sections are redesigned at the next control step.
    updateDriveKnob();
    updateToneKnob();
}

void FxJHSSuperBoltV2::kernel(const float* in, float* out, int n) {
    DriveClassic::onControlGrid(
        m_phase, kControlSpan, n,
        [&] {
            // Both glides step before the tests, so a set m_dirty cannot short-circuit one of
            // them. With a target of 0.6, a position at 0 moves to 0.03 and then to 0.0585.
            const bool toneMoved = DriveClassic::glideKnob(m_tonePos, m_toneTarget);
            const bool driveMoved = DriveClassic::glideKnob(m_drivePos, m_driveTarget);
            if (toneMoved || m_dirty) updateToneKnob();
            if (driveMoved || m_dirty) updateDriveKnob();
            m_dirty = false;
        },
        [&](int i, int len) { run(in + i, out + i, len); });
}

void FxJHSSuperBoltV2::clipAndShelf(float* x, int n) {
    // The second clip and the shelf after it as a wavefront over groups of samples: the clip's
    // envelope and knee on group g, the shelf on g - 1, so their recursions overlap. The same
    // arithmetic per sample as the clip's pass and then the shelf's.
    JhsClip& c = m_clip2;
    float e = c.env;
    const float coef = c.coef, shift = c.shift, offset = c.offset;
    BiquadSection shelf(m_stage2Shelf, m_shelfHistory);
    constexpr int G = 8;
    // Rounds up to count a short last group, and the loop takes one more turn to run the shelf on
    // it. For n = 20 the groups hold 8, 8 and 4 samples, and turn 3 runs only the shelf, on the
    // last 4.
    const int groups = (n + G - 1) / G;
    for (int g = 0; g <= groups; ++g) {
        if (g < groups) {
            float* p = x + g * G;
            const int m = std::min(G, n - g * G);
            for (int i = 0; i < m; ++i) {
                e += (std::fabs(p[i]) - e) * coef;
                p[i] = p[i] + e * shift + offset;
            }
            jhsKnee(p, m);
        }
        if (g >= 1) {
            float* p = x + (g - 1) * G;
            const int m = std::min(G, n - (g - 1) * G);
            for (int i = 0; i < m; ++i) p[i] = shelf.step(p[i]);
        }
    }
    c.env = e;
    shelf.save(m_shelfHistory);
}

void FxJHSSuperBoltV2::toneAndBack(float* x, int n) {
    // The tone pair, the post high-pass, the five back sections and the DC block in one pass,
    // so their recursions overlap; each stage takes the arithmetic of its own block call
    // (the biquads as FiltBiquad::vDSP_process, the one-poles as HPF_Process and
    // DCBlockProcess), so the same bits.
    float(&h)[7][4] = m_backHistory;
    // The row given to each section must match its save call below, or it would continue the next
    // block from another section's memory.
    BiquadSection t0(m_toneLow, h[0]), t1(m_tonePresence, h[1]);
    BiquadSection b0(m_trebleCut, h[2]), b1(m_lowBump, h[3]), b2(m_lowNotch, h[4]), b3(m_presence, h[5]),
        b4(m_airCut, h[6]);
    FiltOnePole::HpRun hp = m_postHp.hpRun();
    FiltOnePole::HpRun dc = m_dc.hpRun(); // the DC block's memories (x1, y1)
    const float R = m_dc.getDcR();
    float dx = dc.x, dy = dc.y;
    for (int i = 0; i < n; ++i) {
        const float v = b4.step(b3.step(b2.step(b1.step(b0.step(hp(t1.step(t0.step(x[i]))))))));
        // A constant v makes v - dx zero, so dy shrinks by R per sample and the offset dies away.
        dy = v - dx + R * dy;
        dx = v;
        x[i] = dy;
    }
    dc.x = dx;
    dc.y = dy;
    m_postHp.keep(hp);
    m_dc.keep(dc);
    t0.save(h[0]);
    t1.save(h[1]);
    b0.save(h[2]);
    b1.save(h[3]);
    b2.save(h[4]);
    b3.save(h[5]);
    b4.save(h[6]);
}

// n is at most kControlSpan, since kernel cuts the block on the control grid; m_os must hold that
// many samples times m_factor.
void FxJHSSuperBoltV2::run(const float* in, float* out, int n) {
    // Settled glides (the usual case) take their constant value: the same products.
    if (m_g1.settled() && m_g0.settled()) {
        const float g1 = m_g1.current, g0 = m_g0.current;
        for (int i = 0; i < n; ++i) out[i] = -in[i] * g1 * g0;
    } else {
        for (int i = 0; i < n; ++i) {
            const float g1 = m_g1.step(), g0 = m_g0.step();
            out[i] = -in[i] * g1 * g0;
        }
    }
    FiltBiquad* const front[] = {&m_rumble, &m_lowCut, &m_upperMid, &m_top};
    FiltBiquad::vDSP_processCascade(front, 4, out, out, n);
    oversample(out, n, [&](float* x, int m) { m_clip1.process(x, m); });
    // Takes out the slow offset that the first clip's envelope bias adds, before m_g2 scales the
    // signal into the second clip.
    m_interHp.HPF_Process(out, out, n);
    scale(m_g2, out, n);
    float* os = m_os.data;
    m_aa3.vDSP_firProcessRepeated(out, os, n, m_factor);
    clipAndShelf(os, n * m_factor);
    m_aa4.vDSP_firProcessKeepLast(os, out, n * m_factor, m_factor);
    scale(m_g3, out, n);
    toneAndBack(out, n);
    if (m_g4.settled() && m_vol.settled()) {
        const float g4 = m_g4.current, vol = m_vol.current;
        for (int i = 0; i < n; ++i) out[i] *= g4 * vol;
    } else {
        for (int i = 0; i < n; ++i) {
            const float g4 = m_g4.step(), vol = m_vol.step();
            out[i] *= g4 * vol;
        }
    }
}

OV_REGISTER_FX(FxJHSSuperBoltV2);
