/*
 * Takes one channel through a master-volume stage, a tube stage at four times the rate and a
 * closing gain, with 38 parameters mapped onto their settings. Parameter changes come in through
 * onParameter, which converts units and hands the result to m_master or m_tubes. Audio goes
 * through kernel, or through processTwin when two instances run together. In the tube stage chunk
 * fixes the order: DC high-pass, up into m_over, curve, post filters and bands, final low-pass,
 * then down and a second DC high-pass. processPair keeps that order for two stages, sharing
 * registers where both run the same kind of step, and both routes leave their state in the same
 * members.
 */
#include "dsp/effects/amps_designer/zemaOnePoweramp.h"

#include <algorithm>
#include <cmath>

#include "dsp/blocks/filters/BiquadSection.h"
#include "dsp/blocks/resample/OversampleFrame.h"
#include "dsp/effects/amps_designer/DesignerTubeLanes.h"
#include "dsp/framework/FxRegistry.h"
#include "platform/vdsp/Lanes.h"

// ---- Tube stage

PowerampTubeStages::PowerampTubeStages() : m_rate(LibCommon::sampleRate) {
    // Room for one full block at the high rate. process and processPair cut longer input to
    // kMaxBlockSize, so m_over is not resized while audio runs.
    m_over.assign(size_t(DSPLib::kMaxBlockSize) * kFactor, 0.f);
    m_se.setCurveInfo(0.5f, 0.4f, -0.5f, -0.4f, 1.f);
    m_pp.setCurveInfo(50.f, 50.f);
    // The zero attack set here and for m_pp lasts only until onSampleRateChanged at the end of the
    // constructor, which gives both curves a 1 ms one.
    for (auto* c : {&m_se}) {
        c->setFixedBias(0.f);
        c->setDynamicBiasGain(0.f);
        c->setDynamicBiasAttack(0.f);
    }
    m_pp.setFixedBias(0.f);
    m_pp.setDynamicBiasGain(0.f);
    m_pp.setDynamicBiasAttack(0.f);
    m_pp.setBiasLimit(0.25f);
    // Fused sums in both anti-alias filters (one rounding per tap, as close to the exact filter
    // as the plain sums); the plain form stays where the machine lacks AVX2 and FMA.
    m_aaUp.setFused(true);
    m_aaDown.setFused(true);
    resetAllPostFilters();
    onSampleRateChanged();
}

void PowerampTubeStages::setSampleRate(float rate) {
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // rates. A rejected rate leaves the previous one and its designs in force.
    if (!(rate > 0.f) || !std::isfinite(rate)) return;
    m_rate = rate;
    onSampleRateChanged();
}

// Designs every filter again from the stored corners, so a setter must store its value as well as
// design it. It also replaces any bias attack set earlier with the 1 ms default, so a caller with
// a time of its own has to send it again afterwards.
void PowerampTubeStages::onSampleRateChanged() {
    // Every design at the stage's own rate; the caller's rate is back in force afterwards.
    const DSPLib::RateScope scope(m_rate);
    OversampleFrame::setFactor(m_aaUp, m_aaDown, kFactor);
    m_dcPre.setHPF(m_preDC);
    m_dcPost.setHPF(m_postDC);
    // One-pole coefficient for 1 ms counted in high-rate samples: at 48000 Hz that is 4 * 48000 *
    // 0.001 = 192 samples, giving about 0.0052.
    const float attack = float(1.0 - std::exp(-1.0 / (kFactor * double(m_rate) * 0.001)));
    m_se.setDynamicBiasAttack(attack);
    m_pp.setDynamicBiasAttack(attack);
    // These filters run on m_over at four times m_rate but are designed at m_rate, so each corner
    // is divided by four. A 10000 Hz corner at 48000 Hz is designed as 2500 Hz, which is the same
    // fraction of the rate as 10000 Hz at 192000 Hz.
    m_hp.setHPF(m_postHp / kFactor);
    m_lp.setLPF(m_postLp / kFactor);
    for (int k = 0; k < 4; ++k) designBand(k);
    m_final.setLP(0.f, 22000.f / kFactor, 0.7f);
}

// The DC filters run before the rise and after the descent, at the plain rate, so their corners
// are not divided by kFactor.
void PowerampTubeStages::setPreDC(float hz) {
    m_preDC = hz;
    const DSPLib::RateScope scope(m_rate);
    m_dcPre.setHPF(hz);
}
void PowerampTubeStages::setPostDC(float hz) {
    m_postDC = hz;
    const DSPLib::RateScope scope(m_rate);
    m_dcPost.setHPF(hz);
}
void PowerampTubeStages::setCurveInfoSE(float a, float b, float c, float d, float e) { m_se.setCurveInfo(a, b, c, d, e); }
void PowerampTubeStages::setCurveInfoPP(float a, float b) { m_pp.setCurveInfo(a, b); }
// The bias and gain setters feed both curves, so a change of m_stageType finds the other curve
// already carrying the same values. Only the bias limit is particular to the push-pull curve.
void PowerampTubeStages::setFixedBias(float v) {
    m_se.setFixedBias(v);
    m_pp.setFixedBias(v);
}
void PowerampTubeStages::setDynamicBiasGain(float v) {
    m_se.setDynamicBiasGain(v);
    m_pp.setDynamicBiasGain(v);
}
// c is a coefficient per high-rate sample, not a time; onParameter does the conversion from
// seconds.
void PowerampTubeStages::setDynamicBiasAttack(float c) {
    m_se.setDynamicBiasAttack(c);
    m_pp.setDynamicBiasAttack(c);
}
void PowerampTubeStages::setBiasLimit(float v) { m_pp.setBiasLimit(v); }
void PowerampTubeStages::setPreGain(float v) {
    m_se.setPreGain(v);
    m_pp.setPreGain(v);
}
void PowerampTubeStages::setPostGain(float v) {
    m_se.setPostGain(v);
    m_pp.setPostGain(v);
}
void PowerampTubeStages::setPostHPF(float hz, bool on) {
    m_postHp = hz;
    m_postHpOn = on;
    const DSPLib::RateScope scope(m_rate);
    m_hp.setHPF(hz / kFactor);
}
void PowerampTubeStages::setPostLPF(float hz, bool on) {
    m_postLp = hz;
    m_postLpOn = on;
    const DSPLib::RateScope scope(m_rate);
    m_lp.setLPF(hz / kFactor);
}

// Reads the band's stored values, so m_band[k] must be up to date, and must be called with a
// RateScope of m_rate in force, since the frequency is divided by kFactor here.
void PowerampTubeStages::designBand(int k) {
    const Band& b = m_band[k];
    const float hz = b.hz / kFactor;
    switch (b.type) {
    case 0: m_eq[k].setPK(b.gain, hz, b.q); break;
    case 1: m_eq[k].setLS(b.gain, hz, b.q); break;
    case 2: m_eq[k].setHS(b.gain, hz, b.q); break;
    case 3: m_eq[k].setLP(b.gain, hz, b.q); break;
    case 4: m_eq[k].setHP(b.gain, hz, b.q); break;
    default: break; // another type keeps the band's last design
    }
    Designer::keepStable(m_eq[k]);
}

// Chooses between two ways of changing a band. One that is off, newly on or of a new type is
// designed at once, as there is no running sound to join up with; one that goes on running with
// the same type is redesigned through its fade.
void PowerampTubeStages::setPostEQ4(int band, float gainDb, float hz, float q, int type, bool on) {
    if (band < 0 || band > 3) return;
    // A band switched on or given another type starts from silence: its memory is of another
    // filter, and a low one given it rings out far above anything it makes of the input.
    const Band was = m_band[band];
    // kind follows the design really in use. A type of 5 on a band that runs a high shelf leaves
    // kind at 2, so the band does not count as fresh and keeps its memory.
    const int kind = type >= 0 && type <= 4 ? type : was.kind;
    const bool fresh = (on && !was.on) || kind != was.kind;
    if (fresh) {
        m_eq[band].clearState();
        m_fade[band].clear();
    }
    // Stored before either path below, because designBand takes its values from m_band.
    m_band[band] = Band{gainDb, hz, q, type, on, kind};
    if (!on || fresh) {
        const DSPLib::RateScope scope(m_rate);
        designBand(band);
        return;
    }
    // The band runs at the high rate: its ring is measured and its fade timed there.
    const DSPLib::RateScope high(m_rate * kFactor);
    // Two rates are nested on purpose: the fade works under the high rate set above, while the
    // design inside drops back to m_rate because designBand has already divided the frequency.
    // With a single scope one of the two would be off by a factor of four.
    m_fade[band].redesign(m_eq[band], [&](FiltBiquad&) {
        const DSPLib::RateScope scope(m_rate);
        designBand(band);
    });
}

// Goes through the setters rather than the members, so the stored corners and the designs stay in
// step.
void PowerampTubeStages::resetAllPostFilters() {
    setPostHPF(10.f, false);
    setPostLPF(10000.f, false);
    for (int k = 0; k < 4; ++k) setPostEQ4(k, 0.f, 100.f, 0.7f, 0, false);
}

void PowerampTubeStages::reset() {
    m_se.reset();
    m_pp.reset();
}

void PowerampTubeStages::clearState() {
    reset();
    m_aaUp.clearHistory();
    m_aaDown.clearHistory();
    for (FiltOnePole* f : {&m_dcPre, &m_dcPost, &m_hp, &m_lp}) f->clearState();
    for (FiltBiquad& f : m_eq) f.clearState();
    for (BiquadJumpFade& g : m_fade) g.clear();
    m_final.clearState();
    // The final low-pass runs from m_finalHist and not from the state inside m_final, so clearing
    // m_final alone would leave its old tail to sound.
    for (float& h : m_finalHist) h = 0.f;
}

void PowerampTubeStages::process(const float* in, float* out, int n) {
    while (n > 0) {
        const int m = std::min(n, DSPLib::kMaxBlockSize);
        chunk(in, out, m);
        in += m;
        out += m;
        n -= m;
    }
}

// in is read only by raise, before lower writes the result, which is what lets in and out be one
// buffer. n must not exceed kMaxBlockSize.
void PowerampTubeStages::chunk(const float* in, float* out, int n) {
    const int nF = n * kFactor;
    raise(in, out, n);
    curve(nF);
    post(nF);
    finalOne(nF);
    lower(out, n);
}

// out doubles as scratch: the high-passed block is put there, raised into m_over, and overwritten
// at the end by lower.
void PowerampTubeStages::raise(const float* in, float* out, int n) {
    m_dcPre.HPF_Process(in, out, n);
    upOnly(out, n);
}

void PowerampTubeStages::upOnly(const float* out, int n) { OversampleFrame::up(m_aaUp, m_over.data(), kFactor, out, n); }

// A stage type other than 0 or 1 applies no curve, and the block goes on unshaped to the post
// filters.
void PowerampTubeStages::curve(int nF) {
    float* w = m_over.data();
    if (m_stageType == 0)
        m_pp.process(w, w, nF);
    else if (m_stageType == 1)
        m_se.process(w, w, nF);
}

// Low-pass, high-pass, then bands. postPair must keep the same order, or a stage would sound
// different when run as a pair.
void PowerampTubeStages::post(int nF) {
    float* w = m_over.data();
    if (m_postLpOn) m_lp.LPF_Process(w, w, nF);
    if (m_postHpOn) m_hp.HPF_Process(w, w, nF);
    bands(nF);
}

void PowerampTubeStages::postPair(PowerampTubeStages& a, PowerampTubeStages& b, int nF) {
    float* wa = a.m_over.data();
    float* wb = b.m_over.data();
    if (a.m_postLpOn) a.m_lp.LPF_Process(wa, wa, nF);
    if (b.m_postLpOn) b.m_lp.LPF_Process(wb, wb, nF);
    // The shared pass needs both high-passes on. With only one on it runs alone, and the other
    // stage's samples and filter memory stay untouched.
    if (a.m_postHpOn && b.m_postHpOn) {
        Designer::highPassPair(a.m_hp, wa, wa, b.m_hp, wb, wb, nF);
    } else {
        if (a.m_postHpOn) a.m_hp.HPF_Process(wa, wa, nF);
        if (b.m_postHpOn) b.m_hp.HPF_Process(wb, wb, nF);
    }
    a.bands(nF);
    b.bands(nF);
}

void PowerampTubeStages::bands(int nF) {
    float* w = m_over.data();
    // The bands that are on as one cascade pass (the same bits as a filter at a time).
    FiltBiquad* chain[4];
    int count = 0;
    bool fading = false;
    // Packs the bands that are on without gaps: with bands 0 and 2 on, chain holds m_eq[0] and
    // m_eq[2] and count is 2. A fade in a band that is off does not force the slower path.
    for (int k = 0; k < 4; ++k)
        if (m_band[k].on) {
            chain[count++] = &m_eq[k];
            fading = fading || m_fade[k].fading();
        }
    if (!fading) {
        if (count > 0) FiltBiquad::vDSP_processCascade(chain, count, w, w, nF);
        return;
    }
    // Band by band while one fades from its old design.
    for (int k = 0; k < 4; ++k)
        if (m_band[k].on) m_fade[k].process(m_eq[k], w, w, nF);
}

void PowerampTubeStages::finalOne(int nF) {
    float* w = m_over.data();
    // The section works on a copy of the history, so it has to be saved back after the loop;
    // otherwise the next block would start from an old one and click.
    BiquadSection f(m_final, m_finalHist);
    for (int i = 0; i < nF; ++i) w[i] = f.step(w[i]);
    f.save(m_finalHist);
}

void PowerampTubeStages::lower(float* out, int n) {
    downOnly(out, n);
    m_dcPost.HPF_Process(out, out, n);
}

void PowerampTubeStages::downOnly(float* out, int n) { OversampleFrame::down(m_aaDown, m_over.data(), kFactor, out, n); }

namespace {
typedef float PairV __attribute__((vector_size(16)));

// NonLinearPushPull::process for two curves: the envelopes' recursions in one loop, then each
// side's half curves four lanes at a time, with the arithmetic of that call.
void pushPullPair(NonLinearPushPull& pa, float* xa, NonLinearPushPull& pb, float* xb, int n) {
    // Work goes in pieces of 64 so that the four scratch arrays have a small fixed size whatever n
    // is.
    constexpr int kPiece = 64;
    float va[kPiece], sa[kPiece], vb[kPiece], sb[kPiece];
    NonLinearPushPull::Run ra = pa.run(), rb = pb.run();
    const auto bend = [](const NonLinearPushPull::Run& r, const float* v, const float* s, float* y, int m) {
        lanes::each(m, [&](int i, auto tag) {
            using T = decltype(tag);
            const auto k = [](float c) { return lanes::splat<T>(c); };
            // Straight between the knees, and a rational bend beyond either one. At a knee dh or
            // dl is zero, so the bend starts from the knee itself with no jump. Both bends are
            // computed in every lane and the comparison picks one, so a value from the side not in
            // use is thrown away.
            const auto half = [&](T u) {
                const T dh = u - k(r.hiKnee), dl = u - k(r.loKnee);
                const T up = k(r.hiKnee) + k(r.hiScale) * dh / (k(r.hiSharpness) * dh + k(r.hiOffset));
                const T down = k(r.loKnee) + k(r.loScale) * dl / (k(r.loOffset) - k(r.loSharpness) * dl);
                return T(u > k(r.hiKnee) ? up : (u < k(r.loKnee) ? down : u));
            };
            const T vi = lanes::get<T>(v + i), si = lanes::get<T>(s + i);
            const T bias = k(r.bias);
            // The two halves see the signal with opposite signs and the same bias and shift, so
            // between the knees those cancel: v = 0.1 and s = 0.05 with no fixed bias give 0.15 -
            // (-0.05) = 0.2, twice v. Bias shows in the output only once a half passes its knee.
            lanes::put(y + i, (half(bias + vi + si) - half(bias - vi + si)) * k(r.post));
        });
    };
    for (int pos = 0; pos < n; pos += kPiece) {
        const int m = n - pos < kPiece ? n - pos : kPiece;
        float* ya = xa + pos;
        float* yb = xb + pos;
        float ea = ra.env, eb = rb.env;
        // Each envelope value depends on the one before it, so this part goes sample by sample;
        // the results are stored so that bend can then take four samples at a time.
        for (int i = 0; i < m; ++i) {
            va[i] = ya[i] * ra.pre;
            ea = ea + (std::fabs(va[i]) - ea) * ra.attack;
            // Caps the envelope itself and not just the shift, so it falls from the limit as soon
            // as the signal drops. With a limit of 0.25 and a bias gain of -0.8 the shift goes no
            // further than -0.2.
            if (ea > ra.limit) ea = ra.limit;
            sa[i] = ea * ra.biasGain;
            vb[i] = yb[i] * rb.pre;
            eb = eb + (std::fabs(vb[i]) - eb) * rb.attack;
            if (eb > rb.limit) eb = rb.limit;
            sb[i] = eb * rb.biasGain;
        }
        ra.env = ea;
        rb.env = eb;
        bend(ra, va, sa, ya, m);
        bend(rb, vb, sb, yb, m);
    }
    // Hands the envelopes back to the curves, so the next call, paired or single, carries on from
    // here.
    pa.keep(ra);
    pb.keep(rb);
}

// Two biquads (vDSP_process's recursion) in the two low lanes of one register.
void biquadPair(const FiltBiquad& fa, float (&ha)[4], float* xa, const FiltBiquad& fb, float (&hb)[4], float* xb, int n) {
    // The two upper lanes have zero coefficients, zero history and zero input, so they stay at
    // zero and affect nothing.
    BiquadSectionLanes<PairV> s{PairV{fa.getB0(), fb.getB0(), 0.f, 0.f}, PairV{fa.getB1(), fb.getB1(), 0.f, 0.f},
                                PairV{fa.getB2(), fb.getB2(), 0.f, 0.f}, PairV{fa.getA1(), fb.getA1(), 0.f, 0.f},
                                PairV{fa.getA2(), fb.getA2(), 0.f, 0.f}, PairV{ha[0], hb[0], 0.f, 0.f},
                                PairV{ha[1], hb[1], 0.f, 0.f},           PairV{ha[2], hb[2], 0.f, 0.f},
                                PairV{ha[3], hb[3], 0.f, 0.f}};
    for (int i = 0; i < n; ++i) {
        const PairV y = s.step(PairV{xa[i], xb[i], 0.f, 0.f});
        xa[i] = y[0];
        xb[i] = y[1];
    }
    // This order, x2, x1, y2, y1, is that of m_finalHist, which finalOne also uses, so paired and
    // single blocks may follow one another freely.
    const PairV* h[4] = {&s.x2, &s.x1, &s.y2, &s.y1};
    for (int k = 0; k < 4; ++k) {
        ha[k] = (*h[k])[0];
        hb[k] = (*h[k])[1];
    }
}
} // namespace

void PowerampTubeStages::processPair(PowerampTubeStages& a, float* xa, PowerampTubeStages& b, float* xb, int n) {
    for (int pos = 0; pos < n; pos += DSPLib::kMaxBlockSize) {
        const int m = std::min(n - pos, DSPLib::kMaxBlockSize), nF = m * kFactor;
        float* ya = xa + pos;
        float* yb = xb + pos;
        // The high-passes of the two side by side, each its own recursion.
        Designer::highPassPair(a.m_dcPre, ya, ya, b.m_dcPre, yb, yb, m);
        OversampleFrame::upTwin(a.m_aaUp, a.m_over.data(), ya, b.m_aaUp, b.m_over.data(), yb, kFactor, m);
        // The stage types may differ between the two. Only two push-pull curves can share the
        // loop; otherwise each stage runs its own curve.
        if (a.m_stageType == 0 && b.m_stageType == 0) {
            pushPullPair(a.m_pp, a.m_over.data(), b.m_pp, b.m_over.data(), nF);
        } else {
            a.curve(nF);
            b.curve(nF);
        }
        postPair(a, b, nF);
        biquadPair(a.m_final, a.m_finalHist, a.m_over.data(), b.m_final, b.m_finalHist, b.m_over.data(), nF);
        OversampleFrame::downTwin(a.m_aaDown, a.m_over.data(), ya, b.m_aaDown, b.m_over.data(), yb, kFactor, m);
        Designer::highPassPair(a.m_dcPost, ya, ya, b.m_dcPost, yb, yb, m);
    }
}

// ---- Power amp

namespace {
constexpr float kMasterValues[] = {0.f, 0.001f, 0.002f, 0.003f, 0.004f};
constexpr const wchar_t* kMasterNames[] = {L"Master JC120", L"Master DC30", L"Master BB1962", L"Master JCM800",
                                           L"Master VH4"};
// The type is carried as thousandths, and rounding lets a value in between take the nearest:
// 0.0026 becomes 2.6 and then 3. The clamp keeps the result a valid index into kMasterNames.
int masterTypeFor(float k) { return std::clamp(int(std::lround(double(k) * 1000.0)), 0, 4); }

enum Unit { kKnob, kHz, kDb, kQ, kOther };
struct Row {
    float def, lo, hi;
    Unit unit;
};
// Gives default, range and unit for one index. The top frequency stays under half the rate: 21600
// Hz at 48000 Hz.
Row rowFor(int i, float rate) {
    const float top = 0.45f * rate;
    switch (i) {
    case 3: case 4: case 14: return {10.f, 10.f, top, kHz};
    // The default must fit its own range: at a rate of 16000 Hz the top is 7200 Hz, below the
    // usual 10000.
    case 16: return {std::min(10000.f, top), 10.f, top, kHz};
    case 5: return {-9.f, -40.f, 40.f, kDb};
    case 6: return {4.f, -40.f, 40.f, kDb};
    case 8: case 9: return {50.f, 0.f, 1000.f, kOther}; // knee sharpness: a negative one has a pole
    case 10: return {0.f, -1.f, 1.f, kOther};
    case 11: return {-0.8f, -10.f, 10.f, kOther};
    case 12: return {0.25f, 0.f, 1.f, kOther};
    case 13: return {0.001f, 0.f, 1.f, kOther}; // seconds, never negative
    default: break;
    }
    // From 18 on come four bands of five values each. Index 24 gives (24 - 18) % 5 = 1, the
    // frequency of the second band.
    if (i >= 18) {
        switch ((i - 18) % 5) {
        case 0: return {0.f, -40.f, 40.f, kDb};
        case 1: return {100.f, 10.f, top, kHz};
        case 2: return {0.7f, 0.1f, 40.f, kQ};
        case 3: return {0.f, 0.f, 5.f, kOther}; // 0..4 a filter type; 5 keeps the last design
        default: return {0.f, 0.f, 1.f, kKnob};
        }
    }
    return {i == 1 ? 0.5f : 0.f, 0.f, 1.f, kKnob};
}
// The rate changes only the bounds, never the unit, so any rate serves here.
Unit unitOf(int i) { return rowFor(i, 48000.f).unit; }
} // namespace

zemaOnePoweramp::zemaOnePoweramp() {
    m_work.assign(size_t(DSPLib::kMaxBlockSize), 0.f);
    const float rate = LibCommon::sampleRate;
    for (int i = 0; i < kNumParams; ++i) {
        const Row r = rowFor(i, rate);
        DSPLib::ParamSpec s = Designer::knob(i, r.def);
        s.lo = r.lo;
        s.hi = r.hi;
        m_rows[size_t(i)] = s;
    }
    // Replaces the plain knob row the loop made for index 2, and so has to come after the loop and
    // before setTable.
    m_rows[2] = DSPLib::choice(Designer::kIndexNames[2], 0.f, kMasterValues, kMasterNames, 0, nullptr, masterTypeFor);
    setTable(m_rows);
    // The rates go in before the defaults, because onParameter takes its frequency limit and the
    // bias attack from the tube stage's rate.
    m_master.setSampleRate(rate);
    m_tubes.setSampleRate(rate);
    applyDefaults();
}

void zemaOnePoweramp::onSampleRateChanged() {
    const float rate = LibCommon::sampleRate;
    // Only the upper bounds of the frequency rows depend on the rate; rows 0 to 2 hold no
    // frequency.
    for (int i = 3; i < kNumParams; ++i)
        if (unitOf(i) == kHz) m_rows[size_t(i)].hi = 0.45f * rate;
    m_master.setSampleRate(rate);
    m_tubes.setSampleRate(rate);
}

void zemaOnePoweramp::onParameter(int index, float k) {
    const float hzTop = 0.45f * m_tubes.getSampleRate();
    // Limits the stored value once more, against the rate the tube stage runs at now, so a value
    // set under a higher rate cannot put a corner too near half of a lower one.
    auto hz = [&](int i) { return std::clamp(param(i), 10.f, hzTop); };
    switch (index) {
    case 1:
        m_master.setMasterKnob(k);
        // m_postGain is a copy that kernel and processTwin apply after the tubes, so it must be
        // read again after each change of knob or type.
        m_postGain = m_master.getPostGain();
        break;
    case 2:
        m_master.setType(masterTypeFor(k));
        m_postGain = m_master.getPostGain();
        break;
    case 3: m_tubes.setPreDC(hz(3)); break;
    case 4: m_tubes.setPostDC(hz(4)); break;
    // Decibels to a factor: the default of -9 gives 10^(-0.45), about 0.355, and the post gain's 4
    // gives about 1.58.
    case 5: m_tubes.setPreGain(std::pow(10.f, k / 20.f)); break;
    case 6: m_tubes.setPostGain(std::pow(10.f, k / 20.f)); break;
    case 8:
    case 9: m_tubes.setCurveInfoPP(param(8), param(9)); break;
    case 10: m_tubes.setFixedBias(k); break;
    case 11: m_tubes.setDynamicBiasGain(k); break;
    case 12: m_tubes.setBiasLimit(k); break;
    case 13: {
        // Seconds to high-rate samples, then to a coefficient. A time of zero would divide by
        // zero, so it gets the coefficient 1, with which the envelope follows the signal at once.
        const double t = double(PowerampTubeStages::kFactor) * m_tubes.getSampleRate() * k;
        m_tubes.setDynamicBiasAttack(t > 0.0 ? float(1.0 - std::exp(-1.0 / t)) : 1.f);
        break;
    }
    // A corner and its switch share one setter, so a change of either sends both. A switch at
    // exactly 0.5 is off.
    case 14:
    case 15: m_tubes.setPostHPF(hz(14), param(15) > 0.5f); break;
    case 16:
    case 17: m_tubes.setPostLPF(hz(16), param(17) > 0.5f); break;
    default:
        if (index >= 18) {
            // Index 29 gives band 2 and base 28, so it is that band's frequency. All five values
            // are sent whichever one changed, and the type is truncated, so 4.9 is still type 4.
            const int b = (index - 18) / 5, base = 18 + 5 * b;
            m_tubes.setPostEQ4(b, param(base), hz(base + 1), std::max(param(base + 2), 0.1f), int(param(base + 3)),
                               param(base + 4) > 0.5f);
        }
        break; // 0 is shown only; 7 is stored only
    }
}

std::wstring zemaOnePoweramp::paramText(int index, float k) const {
    switch (index) {
    case 0: {
        const int shown = std::min(int(std::lround(double(k) * 1000.0)), 1);
        if (shown == 0) return L"Push Pull";
        return L"Single Ended";
    }
    case 1: return wstringWithFormat(L"Master %1.1f", 10.0 * k);
    case 2: return kMasterNames[masterTypeFor(k)];
    default: break;
    }
    // Only the rows without a special text above get here, and their unit alone decides the
    // format.
    switch (unitOf(index)) {
    case kHz: return wstringWithFormat(L"%1.1fHz", double(k));
    case kDb: return wstringWithFormat(L"%1.1fdB", double(k));
    case kKnob: return Designer::tenths(k);
    default: return wstringWithFormat(L"%1.3f", double(k));
    }
}

void zemaOnePoweramp::reset() {
    m_master.reset();
    m_master.clearState();
    m_tubes.clearState();
}

void zemaOnePoweramp::process(float** in, float** out, int frames) {
    processWithFade(in, out, frames, 1, [&] {
        // m_work holds one block, so longer calls are cut to fit it.
        for (int pos = 0; pos < frames; pos += DSPLib::kMaxBlockSize) {
            const int m = std::min(frames - pos, DSPLib::kMaxBlockSize);
            kernel(in[0] + pos, out[0] + pos, m);
        }
    });
}

// Both channels' instances block for block; the tube stages' envelopes and final low-passes of
// the two run side by side.
bool zemaOnePoweramp::processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) {
    auto& o = static_cast<zemaOnePoweramp&>(twin);
    return Designer::twinBlocks(mine, theirs, [&](const float* inA, float* outA, const float* inB, float* outB, int m) {
        // Both inputs are read into the work buffers before either output is written, so within a
        // block an output may share memory with either input.
        float* wa = m_work.data();
        float* wb = o.m_work.data();
        m_master.process(inA, wa, m);
        o.m_master.process(inB, wb, m);
        PowerampTubeStages::processPair(m_tubes, wa, o.m_tubes, wb, m);
        const float ga = m_postGain, gb = o.m_postGain;
        for (int i = 0; i < m; ++i) outA[i] = wa[i] * ga;
        for (int i = 0; i < m; ++i) outB[i] = wb[i] * gb;
    });
}

// n must fit m_work. The master's post gain comes last, after the curve, so it changes the level
// without changing how hard the tubes are driven.
void zemaOnePoweramp::kernel(const float* in, float* out, int n) {
    if (n <= 0) return;
    float* w = m_work.data();
    m_master.process(in, w, n);
    m_tubes.process(w, w, n);
    const float g = m_postGain;
    for (int i = 0; i < n; ++i) out[i] = w[i] * g;
}

OV_REGISTER_FX(zemaOnePoweramp);
