/*
 * Gives a signal the wandering pitch and narrow band of worn tape. process cuts the host block
 * into chunks of at most kChunk; for each, run sends the input through the sample-rate changer
 * into c.work, readLine replays it from a delay whose length follows two random walks, a bank of
 * eight biquads shapes it, and finish applies the optional noise stage and blends in the dry
 * input. The stages hand their result on in c.work, so their order is fixed. Knobs either set
 * targets and limits shared by both channels or redesign the filters of each.
 */
#include "dsp/effects/modulation/fxGenerationLoss.h"

#include "dsp/blocks/lfo/SineBlock.h"
#include "dsp/framework/FxRegistry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
const wchar_t* const kNoiseText[] = {L"Filter off", L"Filter on"};
int atHalf(float v) { return v >= 0.5f ? 1 : 0; }
// First application: wow, flutter, tone, low cut, sample rate, mix, noise.
const DSPLib::ParamSpec kParams[] = {
    DSPLib::knob(L"0", 0.5f, 0), DSPLib::knob(L"1", 0.3f, 1), DSPLib::knob(L"2", 0.7f, 5),
    DSPLib::knob(L"3", 0.5f, 4), DSPLib::knob(L"4", 0.38f, 2), DSPLib::knob(L"5", 0.38f, 3),
    DSPLib::choice(L"6", 0.f, DSPLib::kOffOn, kNoiseText, 6, nullptr, atHalf)};


// Designs stay below 0.45 of the host rate.
float limit(float hz) { return std::min(hz, 0.45f * LibCommon::sampleRate); }
} // namespace

fxGenerationLoss::fxGenerationLoss() : ParamFx(kParams) {
    for (auto& c : m_ch) {
        c.src.setParameter(0, 0.f);
        c.noise.setParameter(0, 0.6f);
        c.noise.setParameter(1, 0.5f);
    }
    // Each side and each embedded generator draws its own sequence from this seed; the
    // default is fixed, so equal settings sound the same whatever else runs.
    setSeed(1);
    onSampleRateChanged();
    applyDefaults();
    // The audible mix starts at 0.5 and glides to the target the defaults have just set, 0.7.
    for (auto& c : m_ch) c.mix = 0.5f;
}

void fxGenerationLoss::setSeed(uint32_t seed) {
    m_seed = seed;
    for (uint32_t k = 0; k < 2; ++k) {
        // Four consecutive seeds per instance seed: 1 gives 5 and 6 to the walks and 7 and 8 to
        // the noise, and 2 starts at 9, so neighbouring seeds share none.
        m_ch[k].rng.setSeed(seed * 4u + k + 1u);
        m_ch[k].noise.setSeed(seed * 4u + k + 3u);
    }
}

void fxGenerationLoss::applyTone(float x) {
    float gain, freq, lpf, lpq;
    // Three straight pieces. Gain, peak frequency and low-pass frequency meet at the joins: at 0.5
    // they are 22.9, 5000 Hz and 2000 Hz, at 0.75 they are 5, 6000 Hz and 5500 Hz. At 1 the peak's
    // gain reaches 0 and the low-pass 10 kHz. Changing one piece means matching its neighbour.
    if (x <= 0.5f) {
        gain = 22.f + 2.f * 0.8999996f * x;
        freq = 700.f + 8600.f * x;
        lpf = 210.f + 3580.f * x;
        lpq = 0.41f + 2.f * 0.030000001f * x;
    } else if (x <= 0.75f) {
        gain = float(double(22.9f) - 4.0 * double(17.9f) * (double(x) - 0.5));
        freq = float(5000.0 + 4000.0 * (double(x) - 0.5));
        lpf = 2000.f + 14000.f * (x - 0.5f);
        lpq = 0.43f + 4.f * 0.06999999f * (x - 0.5f);
    } else {
        const double d = double(x) - 0.75;
        gain = float(5.0 - 20.0 * d);
        freq = float(6000.0 - 23660.0 * d);
        lpf = float(5500.0 + 18000.0 * d);
        lpq = float(0.5 + 4.0 * 0.39999998 * d);
    }
    for (auto& c : m_ch) {
        c.toneLp.setLP(0.f, limit(lpf), lpq);
        c.tonePk.setPK(gain, limit(freq), 0.47f);
    }
}

void fxGenerationLoss::applyLowCut(float x) {
    float shelf, hpf, pkg, pkf;
    // All four values meet at the joins: at 0.25 both pieces give shelf 9.8, high-pass 200 Hz and
    // a peak of 3.6 at 300 Hz; at 0.5 the high-pass is 500 Hz and the peak 4.4 at 1000 Hz. The
    // shelf stops rising after the first piece.
    if (x <= 0.25f) {
        shelf = 39.2f * x;
        hpf = 25.f + 700.f * x;
        pkg = 14.4f * x;
        pkf = 100.f + 800.f * x;
    } else if (x <= 0.5f) {
        shelf = 9.8f;
        hpf = 200.f + 1200.f * (x - 0.25f);
        pkg = 3.6f + 4.f * 0.8000002f * (x - 0.25f);
        pkf = 300.f + 2800.f * (x - 0.25f);
    } else {
        shelf = 9.8f;
        hpf = 500.f + 3000.f * (x - 0.5f);
        pkg = 4.4f + 2.f * 0.19999981f * (x - 0.5f);
        pkf = 1000.f + 3520.f * (x - 0.5f);
    }
    for (auto& c : m_ch) {
        c.cutHp.setHP(0.f, limit(hpf), 0.7f);
        c.cutPk.setPK(pkg, limit(pkf), 0.7f);
        // The limit lowers the 12 kHz corner only at host rates below about 26.7 kHz; at 44100 Hz
        // the ceiling is 19845 Hz.
        c.cutHs.setHS(shelf, limit(12000.f), 2.f);
    }
}

void fxGenerationLoss::onParameter(int index, float v) {
    const double d = v;
    const float fs = LibCommon::sampleRate;
    switch (index) {
    case 0:
        if (d < 0.01) {
            // With both limits at 0 each newly drawn end point is 0, so the walk eases back to the
            // centre delay instead of jumping there.
            m_wowMax = m_wowMin = 0.f;
            m_wowRateTarget = 0.01f;
        } else {
            m_wowMax = 1.f;
            m_wowMin = -1.f;
            // A knob at 0.5 gives 1 + 4 x 0.25 = 2, at 0.75 it gives 3 and at 1 it gives 5.5.
            m_wowRateTarget = v <= 0.25f   ? 0.35f + 0.65f * v
                              : v <= 0.75f ? 1.f + 4.f * (v - 0.25f)
                                           : float(3.0 + 10.0 * (d - 0.75));
        }
        // 4.5 ms counted in samples, 216 at 48 kHz, so the value is stale once the host rate
        // changes until the knob is applied again.
        m_wowDepth = fs * 0.0045f;
        break;
    case 1:
        if (d < 0.01) {
            m_flutterMax = m_flutterMin = 0.f;
            m_flutterRateTarget = 0.005f;
        } else {
            m_flutterMax = 1.f;
            m_flutterMin = -1.f;
            m_flutterRateTarget = 50.f * v;
        }
        m_flutterDepth = fs * 0.0009f;
        break;
    case 2: m_mixTarget = v; break;
    case 3:
        for (auto& c : m_ch) c.src.setParameter(0, v);
        break;
    case 4: applyTone(v); break;
    case 5: applyLowCut(v); break;
    case 6: m_noise = v >= 0.5f ? 1 : 0; break;
    default: break;
    }
}

std::wstring fxGenerationLoss::paramText(int index, float v) const {
    if (index == 6) return v < 0.5f ? L"Filter off" : L"Filter on";
    return ParamFx::paramText(index, v);
}

void fxGenerationLoss::restartChannel(Channel& c) {
    std::fill(std::begin(c.line), std::end(c.line), 0.f);
    c.write = 0;
    c.wow = Wobble{};
    c.flutter = Wobble{};
    // Starting rates for a new line, from which wobble glides to the targets; reset replaces them
    // with the targets themselves.
    c.wow.rate = 0.4f;
    c.flutter.rate = 2.f;
    c.tapeHp.setHP(0.f, 22.f, 0.7f);
    c.tapePk.setPK(10.7f, 267.f, 0.3f);
    c.tapeLp.setLP(0.f, limit(6200.f), 0.9f);
    // The tape filters were just designed above; the cut and tone filters keep the design their
    // knobs gave them and lose only their state.
    for (FiltBiquad* f : {&c.tapeHp, &c.tapePk, &c.tapeLp, &c.cutHp, &c.cutPk, &c.cutHs, &c.toneLp, &c.tonePk})
        f->clearState();
    for (auto& m : c.memory) m.clear();
}

void fxGenerationLoss::onSampleRateChanged() {
    // The resting delay, 4.65 ms or 223.2 samples at 48 kHz, around which both walks swing.
    m_centre = LibCommon::sampleRate * 0.00465f;
    for (auto& c : m_ch) {
        c.src.fxOnSampleRateChanged();
        c.noise.fxOnSampleRateChanged();
        restartChannel(c);
    }
    // The table re-applies the stored knobs (rates, depths, filters) afterwards.
}

void fxGenerationLoss::reset() {
    for (auto& c : m_ch) {
        restartChannel(c);
        // Must come after restartChannel, which puts its own starting rates into both walks.
        c.wow.rate = m_wowRateTarget;
        c.flutter.rate = m_flutterRateTarget;
        c.mix = m_mixTarget;
        c.src.reset();
        c.noise.reset();
    }
    // Seeding again makes a restarted effect draw the same random walks as before.
    setSeed(m_seed);
}

// A random raised-cosine walk between lo and hi, one segment per period of the smoothed rate.
void fxGenerationLoss::wobble(Channel& c, Wobble& w, float target, float lo, float hi, bool doubleThreshold) {
    const float fs = LibCommon::sampleRate;
    const bool gliding = doubleThreshold ? std::fabs(double(target) - double(w.rate)) > 0.01
                                         : std::fabs(target - w.rate) > 0.01f;
    if (gliding) {
        // While the rate glides the segment restarts on each sample: the counter is 0, the cosine
        // is 1 and the value holds still. Once the rate is within 0.01 of its target, the walk
        // eases from there to 0 and then draws new end points.
        w.start = w.value;
        w.end = 0.f;
        w.counter = 0;
        w.rate = float(double(w.rate) + (double(target) - double(w.rate)) * 0.01);
    }
    // The floor on the rate keeps the division finite; one segment then lasts at most 1000
    // seconds.
    w.length = fs / std::max(w.rate, 0.001f);
    const float cosine = w.length >= float(w.counter) ? std::cos(LibCommon::pi * float(w.counter) / w.length) : 1.f;
    settledStep(c, w, cosine, lo, hi);
}

namespace {
// cv[j + t] = cos(pi * (counter + t) / length), t < n - j: a wobble's cosines while its segment
// runs on.
void segmentCos(int counter, float length, float* cv, int j, int n) {
    float* a = cv + j;
    const float pi = LibCommon::pi;
    // The same expression as in wobble, so both paths walk alike. Entries beyond the segment's
    // length are formed too but have no effect, as settledStep then takes the end value.
    for (int t = 0; t < n - j; ++t) a[t] = pi * float(counter + t) / length;
    sineblock::cos(a, a, n - j);
}
} // namespace

// wobble() after its glide test, with the segment's cosine given: one sample of a settled walk.
[[gnu::always_inline]] inline bool fxGenerationLoss::settledStep(Channel& c, Wobble& w, float cosine, float lo, float hi) {
    // Half way through a segment the cosine is 0 and the value lies midway between start and end.
    // A fractional length can be stepped over: with 10.5 the counter goes from 10 to 11, and the
    // value lands on the end.
    if (w.length >= float(w.counter))
        w.value = float(double(w.start) + double(1.f - cosine) * (double(w.end - w.start) * 0.5));
    else
        w.value = w.end;
    if (std::fabs(w.value - w.end) < 0.0001f || w.length == float(w.counter)) {
        w.start = w.end;
        // Scales the draw to a fraction and spreads it over lo to hi: a draw of 2^30 is 0.5, which
        // between -1 and 1 gives 0.
        w.end = (hi - lo) * (float(c.rng.next()) * 4.656612873077393e-10f) + lo; // r x 2^-31
        w.counter = 0;
        return true;
    }
    return false;
}

void fxGenerationLoss::readLine(Channel& c, int n) {
    const float L = float(kLine);
    // Writes one input sample and reads the delayed one. With both walks at -1 the sum is 4.65 -
    // 4.5 - 0.9 = -0.75 ms, so the lower clamp does come into play: without it the read would run
    // ahead of the write.
    const auto lineStep = [&](int i) {
        // At most 4.65 + 4.5 + 0.9 ms, 965 samples at 96 kHz: inside the line.
        c.delay = std::clamp(c.flutter.value * m_flutterDepth + (c.wow.value * m_wowDepth + m_centre), 0.f, L - 2.f);
        ++c.wow.counter;
        ++c.flutter.counter;
        float pos = float(c.write) - c.delay;
        if (pos < 0.f) pos += L;
        // pos is finite and non-negative: the truncation is its floor.
        int idx = int(pos);
        // Adding L to a tiny negative position can round to L itself. That gives index kLine - 1
        // with a fraction of 1, which reads line[0], the same point on the ring, and stays inside
        // the array.
        if (idx >= kLine || pos >= L) {
            idx = kLine - 1;
            pos = L;
        }
        const float frac = pos - float(idx);
        const int next = idx + 1 >= kLine ? 0 : idx + 1;
        // Stored before the read because a delay under one sample needs it: writing at 100 with a
        // delay of 0.3 reads 0.7 of line[100] and 0.3 of line[99].
        c.line[c.write] = c.work[i];
        if (++c.write >= kLine) c.write = 0;
        c.work[i] = float(double(frac) * double(c.line[next]) + (1.0 - double(frac)) * double(c.line[idx]));
    };
    // These tests must match those in wobble, double for the wow and float for the flutter. If one
    // missed a glide, the settled path below would leave the rate short of its target.
    const bool wowGlides = std::fabs(double(m_wowRateTarget) - double(c.wow.rate)) > 0.01;
    const bool flutterGlides = std::fabs(m_flutterRateTarget - c.flutter.rate) > 0.01f;
    if (wowGlides || flutterGlides || !s_segments) {
        for (int i = 0; i < n; ++i) {
            wobble(c, c.wow, m_wowRateTarget, m_wowMin, m_wowMax, true);
            wobble(c, c.flutter, m_flutterRateTarget, m_flutterMin, m_flutterMax, false);
            lineStep(i);
        }
        return;
    }
    // Neither rate glides, so neither will in this call: the lengths stay, and each walk's
    // cosines follow its counter until its segment ends (then they are formed again from the
    // next sample). The random draws keep their order.
    const float fs = LibCommon::sampleRate;
    c.wow.length = fs / std::max(c.wow.rate, 0.001f);
    c.flutter.length = fs / std::max(c.flutter.rate, 0.001f);
    // Sized by kChunk, so n must not exceed it; process sees to that.
    float cw[kChunk], cf[kChunk];
    segmentCos(c.wow.counter, c.wow.length, cw, 0, n);
    segmentCos(c.flutter.counter, c.flutter.length, cf, 0, n);
    for (int i = 0; i < n; ++i) {
        const bool wowEnds = settledStep(c, c.wow, cw[i], m_wowMin, m_wowMax);
        const bool flutterEnds = settledStep(c, c.flutter, cf[i], m_flutterMin, m_flutterMax);
        lineStep(i);
        // Runs after lineStep has advanced the counter from 0 to 1, so the new cosines begin at
        // the value the next sample needs.
        if (wowEnds && i + 1 < n) segmentCos(c.wow.counter, c.wow.length, cw, i + 1, n);
        if (flutterEnds && i + 1 < n) segmentCos(c.flutter.counter, c.flutter.length, cf, i + 1, n);
    }
}

void fxGenerationLoss::finish(Channel& c, const float* in, float* out, int n) {
    // Works in place on the wet signal before the mix, so the dry part is untouched.
    if (m_noise) c.noise.processDirect(c.work, c.work, n);
    for (int i = 0; i < n; ++i) {
        // The mix closes a hundredth of its gap per sample, separately in each channel, so a knob
        // change does not click.
        c.mix += (m_mixTarget - c.mix) * 0.01f;
        out[i] = (1.f - c.mix) * in[i] + c.mix * kOutGain * c.work[i];
    }
}

void fxGenerationLoss::run(const float* const* in, float* const* out, int channels, int n) {
    // The embedded blocks run their kernels only: this effect's own fade covers them, so
    // their state does not hinge on the host's block size.
    if (channels == 2)
        FxSampleRateChanger::processDirectPair(m_ch[0].src, in[0], m_ch[0].work, m_ch[1].src, in[1], m_ch[1].work, n);
    else
        m_ch[0].src.processDirect(in[0], m_ch[0].work, n);
    // Each channel walks with its own random numbers, so the two sides drift apart.
    for (int ch = 0; ch < channels; ++ch) readLine(m_ch[ch], n);
    if (channels == 2)
        BiquadLanes::run2<8>(m_ch[0].band, m_ch[0].memories, m_ch[1].band, m_ch[1].memories, m_ch[0].work, m_ch[1].work, n);
    else
        BiquadLanes::run<8>(m_ch[0].band, m_ch[0].memories, m_ch[0].work, m_ch[0].work, n);
    for (int ch = 0; ch < channels; ++ch) finish(m_ch[ch], in[ch], out[ch], n);
}

void fxGenerationLoss::process(const ProcessParam& p) {
    processWithFade(p, [&] {
        if (p.iChannels < 1 || p.iSamples < 1) return;
        // Any count other than 2 is handled as mono: only the first channel is read and written,
        // and run leaves the null second pointers alone.
        const int channels = p.iChannels == 2 ? 2 : 1;
        // The sides are independent, so running them chunk by chunk side by side changes nothing.
        for (int pos = 0; pos < p.iSamples; pos += kChunk) {
            const int n = std::min(kChunk, p.iSamples - pos);
            const float* in[2] = {p.ppIn[0] + pos, channels == 2 ? p.ppIn[1] + pos : nullptr};
            float* out[2] = {p.ppOut[0] + pos, channels == 2 ? p.ppOut[1] + pos : nullptr};
            run(in, out, channels, n);
        }
    });
}

OV_REGISTER_FX(fxGenerationLoss);
