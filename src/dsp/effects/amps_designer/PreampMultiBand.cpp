#include "dsp/effects/amps_designer/PreampMultiBand.h"
#include "dsp/effects/amps_designer/PreampSectionSteps.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/blocks/dynamics/DynLawBlock.h"
#include "dsp/blocks/dynamics/DynLawLanes.h"
#include "dsp/blocks/filters/BiquadSection.h"
#include "dsp/framework/LibCommon.h"
#include "platform/vdsp/Lanes.h"

namespace {
float clampHz(float hz, float rate) { return hz > 0.f ? std::min(hz, 0.45f * rate) : 1.f; }

template <bool F>
__attribute__((always_inline)) inline float splitStep(BiquadSection& f, float x)
{
    if constexpr (!F) return f.step(x);
    const float y = PreampSteps::feedbackStep<true>(PreampSteps::feedForwardStep<true>(f.b0, x, f.b1, f.x1, f.b2, f.x2),
                                                    f.a1, f.y1, f.a2, f.y2);
    f.x2 = f.x1;
    f.x1 = x;
    f.y2 = f.y1;
    f.y1 = y;
    return y;
}

// One sample of the band split: below the high cut, below the sub band, and the differences.
template <bool F>
__attribute__((always_inline)) inline void splitSample(BiquadSection& cut, BiquadSection& sub, const float* full,
                                                       float* low, float* mid, float* high, int i)
{
    const float x = full[i];
    const float m = splitStep<F>(cut, x);
    const float l = splitStep<F>(sub, m);
    low[i] = l;
    high[i] = x - m;
    mid[i] = m - l;
}

// The band split in one pass. The filters run on local copies: through the callers' references
// every output store could alias their state, which then went through memory each sample. The
// sections are made here from the owners' designs and histories, and the histories saved from
// the locals: a wide read of fields a caller has just stored one by one waits for the stores.
template <bool F>
__attribute__((always_inline)) inline void splitRun(const FiltBiquad& cut, const FiltBiquad& sub, const float* full,
                                                    float* low, float* mid, float* high, int n, float (&cutH)[4],
                                                    float (&subH)[4])
{
    BiquadSection c(cut, cutH), s(sub, subH);
    for (int i = 0; i < n; ++i) splitSample<F>(c, s, full, low, mid, high, i);
    c.save(cutH);
    s.save(subH);
}

// Two channels' splits in one loop (each with its own steps, so the same bits as alone).
// f: the designs of cut 0, sub 0, cut 1, sub 1; h: their histories.
template <bool F>
__attribute__((always_inline)) inline void splitRunPair(const FiltBiquad* const* f, float* const* b, int n,
                                                        float (*const* h)[4])
{
    BiquadSection c0(*f[0], *h[0]), s0(*f[1], *h[1]), c1(*f[2], *h[2]), s1(*f[3], *h[3]);
    float* const* d = b + 4; // full, low, mid, high of each
    for (int i = 0; i < n; ++i) {
        splitSample<F>(c0, s0, b[0], b[1], b[2], b[3], i);
        splitSample<F>(c1, s1, d[0], d[1], d[2], d[3], i);
    }
    c0.save(*h[0]);
    s0.save(*h[1]);
    c1.save(*h[2]);
    s1.save(*h[3]);
}

void splitPlain(const FiltBiquad& cut, const FiltBiquad& sub, const float* full, float* low, float* mid, float* high,
                int n, float (&cutH)[4], float (&subH)[4])
{
    splitRun<false>(cut, sub, full, low, mid, high, n, cutH, subH);
}

void splitPairPlain(const FiltBiquad* const* f, float* const* b, int n, float (*const* h)[4])
{
    splitRunPair<false>(f, b, n, h);
}

__attribute__((target("avx2,fma"), flatten)) void splitPairFused(const FiltBiquad* const* f, float* const* b, int n,
                                                                 float (*const* h)[4])
{
    splitRunPair<true>(f, b, n, h);
}

// The fused form of the split's biquads (the tube section's fused steps).
__attribute__((target("avx2,fma"), flatten)) void splitFused(const FiltBiquad& cut, const FiltBiquad& sub,
                                                             const float* full, float* low, float* mid, float* high,
                                                             int n, float (&cutH)[4], float (&subH)[4])
{
    splitRun<true>(cut, sub, full, low, mid, high, n, cutH, subH);
}

// A record's gain law on a band as runGainLaw runs it (compress or expand).
struct LawRun {
    PreampMultiBand::Record* r;
    float* x;
    float makeUp;
    double k, bound;
    bool comp;
};

LawRun compressorRun(PreampMultiBand::Record& r, float* x) {
    return {&r, x, r.makeUp, 1.0 - 1.0 / double(r.ratio), r.flatBelow, true};
}
LawRun expanderRun(PreampMultiBand::Record& r, float* x) { return {&r, x, 1.f, 1.0 - double(r.ratio), r.flatAbove, false}; }

// runGainLaw's passes after the envelope, for one run's chunk.
void lawChunk(const LawRun& j, int pos, int m, const float* level, float* lg, bool allFlat) {
    const DynLaw::SoftKnee& knee = j.r->knee;
    const double k = j.k;
    auto law = [&](float L) { return j.comp ? knee.compressorDb(L, k) : knee.expanderDb(L, k); };
    auto lawLanes = [&](const float* env, const float* l, double* g, int c, bool& any) {
        return j.comp ? DynLaw::compressorLanes(env, l, g, c, knee, k, any)
                      : DynLaw::expanderLanes(env, l, g, c, knee, k, any);
    };
    DynLaw::gainLawChunk(j.x + pos, j.x + pos, m, j.makeUp, level, lg, allFlat, law, lawLanes);
}

// Two runs' gain laws (on bands apart) with their envelope recursions in one loop: each run
// the steps and bits of its own runGainLaw.
void lawPair(const LawRun& a, const LawRun& b, int n) {
    constexpr int kChunk = 256;
    float levelA[kChunk], lgA[kChunk], levelB[kChunk], lgB[kChunk];
    DynLaw::Envelope ea = a.r->env, eb = b.r->env;
    const float atA = a.r->attackCoef, reA = a.r->releaseCoef, atB = b.r->attackCoef, reB = b.r->releaseCoef;
    const double boundA = a.bound, boundB = b.bound;
    auto flatA = [&](float e) { return a.comp ? double(e) < boundA : double(e) > boundA; };
    auto flatB = [&](float e) { return b.comp ? double(e) < boundB : double(e) > boundB; };
    for (int pos = 0; pos < n; pos += kChunk) {
        const int m = std::min(kChunk, n - pos);
        const float* xa = a.x + pos;
        const float* xb = b.x + pos;
        bool allA = true, allB = true;
        for (int i = 0; i < m; ++i) {
            DynLaw::gainLawEnvelope(ea, atA, reA, xa[i], levelA[i], lgA[i], allA, flatA);
            DynLaw::gainLawEnvelope(eb, atB, reB, xb[i], levelB[i], lgB[i], allB, flatB);
        }
        lawChunk(a, pos, m, levelA, lgA, allA);
        lawChunk(b, pos, m, levelB, lgB, allB);
    }
    a.r->env = ea;
    b.r->env = eb;
}

// One run alone, as runGainLaw.
void lawOne(const LawRun& a, int n) {
    constexpr int kChunk = 256;
    float level[kChunk], lg[kChunk];
    DynLaw::Envelope e = a.r->env;
    const float at = a.r->attackCoef, re = a.r->releaseCoef;
    const double bound = a.bound;
    auto flat = [&](float v) { return a.comp ? double(v) < bound : double(v) > bound; };
    for (int pos = 0; pos < n; pos += kChunk) {
        const int m = std::min(kChunk, n - pos);
        const float* x = a.x + pos;
        bool all = true;
        for (int i = 0; i < m; ++i) DynLaw::gainLawEnvelope(e, at, re, x[i], level[i], lg[i], all, flat);
        lawChunk(a, pos, m, level, lg, all);
    }
    a.r->env = e;
}

// Runs in pairs, the last alone.
void lawRuns(const LawRun* runs, int count, int n) {
    int j = 0;
    for (; j + 2 <= count; j += 2) lawPair(runs[j], runs[j + 1], n);
    if (j < count) lawOne(runs[j], n);
}
} // namespace

void PreampMultiBand::Record::setTimes(float rate) {
    attackCoef = DynLaw::timeCoef(attackTime, rate);
    releaseCoef = DynLaw::timeCoef(releaseTime, rate);
}

void PreampMultiBand::Record::setThreshold(float linear, float kneeFraction) {
    threshold = linear;
    knee.set(20.f * std::log10(linear), kneeFraction);
    flatBelow = DynLaw::compressorFlatBelow(knee);
    flatAbove = DynLaw::expanderFlatAbove(knee);
}

PreampMultiBand::PreampMultiBand() {
    for (AutoBuffer* b : {&m_lowBand, &m_midBand, &m_highBand, &m_full}) b->resizeTo(DSPLib::kMaxBlockSize);
    m_exp.attackTime = 0.003f;
    m_exp.releaseTime = 0.015f;
    m_exp.ratio = 1.5f;
    m_exp.setThreshold(0.01f, 1.f);
    m_mid.setThreshold(0.1f, 1.f);
    m_low.setThreshold(0.05f, 1.f);
    onSampleRateChanged();
}

void PreampMultiBand::setSampleRate(float hz) {
    if (!(hz > 0.f) || !std::isfinite(hz)) return;
    m_rate = hz;
    onSampleRateChanged();
}

void PreampMultiBand::onSampleRateChanged() {
    DSPLib::RateScope scope(m_rate);
    m_subLP.setLP(0.f, clampHz(m_subHz, m_rate), 0.7f);
    m_highCutLP.setLP(0.f, clampHz(m_highCutHz, m_rate), 0.7f);
    for (Record* r : {&m_low, &m_mid, &m_exp}) {
        r->env.reset();
        r->setTimes(m_rate);
        r->setThreshold(r->threshold, r->knee.knee);
    }
    for (Filter& f : m_pre) design(f);
    for (Filter& f : m_post) design(f);
    // The new designs into the lane form.
    m_preOn.gather(m_pre);
    m_postOn.gather(m_post);
}

void PreampMultiBand::setRecord(Record& r, float threshold, float ratio, float attack, float release, float knee) {
    r.env.reset();
    r.attackTime = attack > 0.f ? attack : 1e-6f;
    r.releaseTime = release > 0.f ? release : 1e-6f;
    r.setTimes(m_rate);
    r.ratio = ratio >= 1.f ? ratio : 1.f;
    r.setThreshold(threshold > 0.f ? threshold : 1e-5f, knee > 0.f ? knee : 0.f);
}

void PreampMultiBand::setLowComp(float threshold, float ratio, float attack, float release, float knee, float makeUpDb) {
    setRecord(m_low, threshold, ratio, attack, release, knee);
    m_low.makeUp = DynLaw::dbToGain(makeUpDb);
}

void PreampMultiBand::setMidComp(float threshold, float ratio, float attack, float release, float knee, float makeUpDb) {
    setRecord(m_mid, threshold, ratio, attack, release, knee);
    m_mid.makeUp = DynLaw::dbToGain(makeUpDb);
}

void PreampMultiBand::setMidExpd(float threshold, float ratio, float attack, float release, float knee) {
    setRecord(m_exp, threshold, ratio, attack, release, knee);
}

void PreampMultiBand::setSubbandLowPassFreq(float hz) {
    if (!std::isfinite(hz)) return;
    m_subHz = hz;
    DSPLib::RateScope scope(m_rate);
    m_subLP.setLP(0.f, clampHz(hz, m_rate), 0.7f);
}

void PreampMultiBand::setSubbandHighCutFreq(float hz) {
    if (!std::isfinite(hz)) return;
    m_highCutHz = hz;
    DSPLib::RateScope scope(m_rate);
    m_highCutLP.setLP(0.f, clampHz(hz, m_rate), 0.7f);
}

void PreampMultiBand::design(Filter& f) {
    const float hz = clampHz(f.freq, m_rate), q = std::max(f.q, 0.05f);
    switch (f.type) {
    case Peak: f.filter.setPK(f.gain, hz, q); break;
    case LowShelf: f.filter.setLS(f.gain, hz, q); break;
    case HighShelf: f.filter.setHS(f.gain, hz, q); break;
    case LowPass: f.filter.setLP(f.gain, hz, q); break;
    case HighPass: f.filter.setHP(f.gain, hz, q); break;
    default: break;
    }
}

bool PreampMultiBand::set(Filter& f, float gainDb, float hz, float q, int type, bool on) {
    const bool switchedOn = on && !f.on;
    f.on = on;
    if (!std::isfinite(gainDb) || !std::isfinite(hz) || !std::isfinite(q)) return switchedOn;
    f.gain = gainDb;
    f.freq = hz;
    f.q = q;
    // Another type keeps the filter's previous design.
    if (type < Peak || type > HighPass) return switchedOn;
    const bool retyped = type != f.type;
    f.type = type;
    DSPLib::RateScope scope(m_rate);
    design(f);
    return switchedOn || retyped;
}

// A filter switched on or given another type starts from silence: its memory is of another
// filter, and a low one given it rings out far above anything it makes of the input. Cleared
// after the gathering, which brings the cascade's histories back into the rows.
void PreampMultiBand::setPreFilters(int index, float gainDb, float hz, float q, int type, bool on) {
    if (index < 0 || index >= kFilters) return;
    const bool fresh = set(m_pre[index], gainDb, hz, q, type, on);
    m_preOn.gather(m_pre);
    if (fresh) clearFilter(m_pre[index]);
}

void PreampMultiBand::setPostFilters(int index, float gainDb, float hz, float q, int type, bool on) {
    if (index < 0 || index >= kFilters) return;
    const bool fresh = set(m_post[index], gainDb, hz, q, type, on);
    m_postOn.gather(m_post);
    if (fresh) clearFilter(m_post[index]);
}

void PreampMultiBand::clearFilter(Filter& f) {
    f.filter.clearState();
    for (float& v : f.history) v = 0.f;
}

void PreampMultiBand::resetAllFilters() {
    for (int i = 0; i < kFilters; ++i) {
        setPreFilters(i, 0.f, 100.f, 0.7f, Peak, false);
        setPostFilters(i, 0.f, 100.f, 0.7f, Peak, false);
    }
}

void PreampMultiBand::reset() {
    for (Record* r : {&m_low, &m_mid, &m_exp}) r->env.reset();
    m_subLP.clearState();
    m_highCutLP.clearState();
    for (float* h : {m_subHistory, m_highCutHistory})
        for (int i = 0; i < 4; ++i) h[i] = 0.f;
    for (Filter* bank : {m_pre, m_post})
        for (int k = 0; k < kFilters; ++k) {
            clearFilter(bank[k]);
        }
    m_preOn.cleared();
    m_postOn.cleared();
}

void PreampMultiBand::Chain::gather(Filter (&bank)[kFilters]) {
    if (!repack) lanes.unpack(history);
    repack = true;
    // Without branches: each filter is written at the next place and kept when on.
    count = 0;
    for (Filter& f : bank) {
        filters[count] = &f.filter;
        history[count] = &f.history;
        count += f.on ? 1 : 0;
    }
}

// The filters of a bank that are on, in place, as one cascade pass.
void PreampMultiBand::cascadeOn(Chain& on, float* x, int n) {
    Designer::runLanes(on.ready(), x, n);
}

// The gain of a change in dB (a change of 0 is a factor of exactly 1); the expander has no
// make-up gain (a factor of 1 multiplies exactly).
void PreampMultiBand::compress(Record& r, float* x, int n) {
    const double k = 1.0 - 1.0 / double(r.ratio);
    const double below = r.flatBelow;
    // The knee law of a chunk's levels in lanes where the machine has them (the same operations).
    DynLaw::runGainLaw(
        r.env, r.attackCoef, r.releaseCoef, x, x, n, r.makeUp, [&](float L) { return r.knee.compressorDb(L, k); },
        [below](float e) { return double(e) < below; },
        [&](const float* env, const float* lg, double* g, int m, bool& any) {
            return DynLaw::compressorLanes(env, lg, g, m, r.knee, k, any);
        });
}

// At a ratio of 1 every envelope gives a change of 0 dB, a gain of exactly 1, so the band is
// only scaled by its make-up gain as the law would scale it. The envelope is not needed: every
// change of the record (the ratio too) starts it from zero again.
void PreampMultiBand::compressOrScale(Record& r, float* x, int n) {
    if (r.ratio != 1.f) {
        compress(r, x, n);
        return;
    }
    const float g = r.makeUp;
    lanes::each(n, [&](int i, auto tag) {
        using T = decltype(tag);
        lanes::put(x + i, lanes::get<T>(x + i) * lanes::splat<T>(1.f) * lanes::splat<T>(g));
    });
}

void PreampMultiBand::expand(Record& r, float* x, int n) {
    const double k = 1.0 - double(r.ratio);
    const double above = r.flatAbove;
    DynLaw::runGainLaw(
        r.env, r.attackCoef, r.releaseCoef, x, x, n, 1.f, [&](float L) { return r.knee.expanderDb(L, k); },
        [above](float e) { return double(e) > above; },
        [&](const float* env, const float* lg, double* g, int m, bool& any) {
            return DynLaw::expanderLanes(env, lg, g, m, r.knee, k, any);
        });
}

void PreampMultiBand::process(const float* in, float* out, int n) {
    for (int pos = 0; pos < n; pos += DSPLib::kMaxBlockSize)
        processChunk(in + pos, out + pos, std::min(n - pos, DSPLib::kMaxBlockSize));
}

void PreampMultiBand::processPair(PreampMultiBand& a, const float* inA, float* outA, PreampMultiBand& b,
                                  const float* inB, float* outB, int n) {
    for (int pos = 0; pos < n; pos += DSPLib::kMaxBlockSize) {
        const int m = std::min(n - pos, DSPLib::kMaxBlockSize);
        std::memmove(a.m_full.data, inA + pos, sizeof(float) * size_t(m));
        std::memmove(b.m_full.data, inB + pos, sizeof(float) * size_t(m));
        Designer::runLanesPairReady(a.m_preOn.ready(), a.m_full.data, b.m_preOn.ready(), b.m_full.data, m);
        const FiltBiquad* const f[4] = {&a.m_highCutLP, &a.m_subLP, &b.m_highCutLP, &b.m_subLP};
        float* const bands[8] = {a.m_full.data, a.m_lowBand.data, a.m_midBand.data, a.m_highBand.data,
                                 b.m_full.data, b.m_lowBand.data, b.m_midBand.data, b.m_highBand.data};
        float(*const hist[4])[4] = {&a.m_highCutHistory, &a.m_subHistory, &b.m_highCutHistory, &b.m_subHistory};
        if (fusedSplit) splitPairFused(f, bands, m, hist);
        else splitPairPlain(f, bands, m, hist);
        dynamicsPair(a, outA + pos, b, outB + pos, m);
        Designer::runLanesPairReady(a.m_postOn.ready(), outA + pos, b.m_postOn.ready(), outB + pos, m);
    }
}

void PreampMultiBand::processChunk(const float* in, float* out, int n) {
    float *full = m_full.data, *low = m_lowBand.data, *mid = m_midBand.data, *high = m_highBand.data;
    std::memmove(full, in, sizeof(float) * size_t(n));
    cascadeOn(m_preOn, full, n);
    if (fusedSplit) splitFused(m_highCutLP, m_subLP, full, low, mid, high, n, m_highCutHistory, m_subHistory);
    else splitPlain(m_highCutLP, m_subLP, full, low, mid, high, n, m_highCutHistory, m_subHistory);
    dynamics(out, n);
    cascadeOn(m_postOn, out, n);
}

// The same steps as a.dynamics and b.dynamics: the expanders and the low compressors first
// (the bands apart), then the middle compressors after the expanders, like records paired.
void PreampMultiBand::dynamicsPair(PreampMultiBand& a, float* outA, PreampMultiBand& b, float* outB, int n) {
    PreampMultiBand* side[2] = {&a, &b};
    LawRun runs[4];
    int count = 0;
    for (PreampMultiBand* s : side)
        if (s->m_expOn) runs[count++] = expanderRun(s->m_exp, s->m_midBand.data);
    for (PreampMultiBand* s : side)
        if (s->m_lowOn && s->m_low.ratio != 1.f) runs[count++] = compressorRun(s->m_low, s->m_lowBand.data);
    lawRuns(runs, count, n);
    count = 0;
    for (PreampMultiBand* s : side)
        if (s->m_midOn && s->m_mid.ratio != 1.f) runs[count++] = compressorRun(s->m_mid, s->m_midBand.data);
    lawRuns(runs, count, n);
    float* out[2] = {outA, outB};
    for (int c = 0; c < 2; ++c) {
        PreampMultiBand& s = *side[c];
        if (s.m_midOn && s.m_mid.ratio == 1.f) compressOrScale(s.m_mid, s.m_midBand.data, n);
        if (s.m_lowOn && s.m_low.ratio == 1.f) compressOrScale(s.m_low, s.m_lowBand.data, n);
        s.sum(out[c], n);
    }
}

// The bands' dynamics and their sum into out.
void PreampMultiBand::dynamics(float* out, int n) {
    float *low = m_lowBand.data, *mid = m_midBand.data;
    if (m_expOn) expand(m_exp, mid, n);
    if (m_midOn) compressOrScale(m_mid, mid, n);
    if (m_lowOn) compressOrScale(m_low, low, n);
    sum(out, n);
}

// The three bands' sum into out.
void PreampMultiBand::sum(float* out, int n) {
    const float *low = m_lowBand.data, *mid = m_midBand.data, *high = m_highBand.data;
    lanes::each(n, [&](int i, auto tag) {
        using T = decltype(tag);
        lanes::put(out + i, lanes::get<T>(low + i) + lanes::get<T>(mid + i) + lanes::get<T>(high + i));
    });
}
