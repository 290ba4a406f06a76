/*
 * Runs two chorus effects that cut the host's block into chunks and add a modulated wet signal to
 * the dry one. fxBossCE1Chorus sends a chunk either through the shared chorus core or through a
 * pulsing gain, then through its voicing and a level. FxSmallCloneChorus reads two moving taps per
 * channel from its own ring and widens the stereo result. Knob changes reach apply(), which sets
 * values for the core or targets that the sample loops glide towards. Counters, rings and glides
 * carry over from chunk to chunk, so chunks must run in order.
 */
#include "dsp/effects/modulation/BucketBrigadeChorus.h"

#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

#include <algorithm>

// ---- fxBossCE1Chorus ----

namespace {
// The switches act above half way, as their knobs always did.
int upperHalf(float v) { return v > 0.5f ? 1 : 0; }
const wchar_t* const kModeText[] = {L"Vibrator", L"Chorus"};
// The last number of a knob is its place in the first application: 3, 1, 2, 0, then switch 4.
// Since m_mode starts at 0, knobs 3 and 2 first fill the vibrato targets, and the switch's default
// of 1 then applies them again to the core.
const DSPLib::ParamSpec kParams[] = {
    DSPLib::knob(L"0", 0.6f, 3), DSPLib::knob(L"1", 0.8f, 1), DSPLib::knob(L"2", 0.7f, 2), DSPLib::knob(L"3", 0.5f, 0),
    DSPLib::choice(L"4", 1.f, DSPLib::kOffOn, kModeText, 4, nullptr, upperHalf),
};
// The depth switch's default 0.7 always acted as High, its listed value 1.
const wchar_t* const kDepthText[] = {L"Low", L"High"};
const DSPLib::ParamSpec kCloneParams[] = {DSPLib::knob(L"0", 0.2f),
                                          DSPLib::choice(L"1", 1.f, DSPLib::kOffOn, kDepthText, 0, nullptr, upperHalf)};
} // namespace

fxBossCE1Chorus::fxBossCE1Chorus() : ParamFx(kParams) {
    reset();
    m_vibCounter = 0;
    // Overrides what reset() has just copied from the target, so a first vibrato run glides up
    // from 0.08 until a later reset() puts the rate at its target.
    m_vibRate = 0.08f;
    m_vibDepth = 0.f;
    m_core.setRate(0, 4.f);
    m_core.setRate(1, 0.4f);
    m_core.setDepth(0, 0.5f);
    m_core.setDepth(1, 0.5f);
    m_core.setLFOType(0, stereoChorusCore::Sine);
    m_core.setLFOType(1, stereoChorusCore::Sine);
    m_core.setNoVoice(0, 2);
    m_core.setNoVoice(1, 2);
    m_core.setDelay(0, 1.f);
    m_core.setDelay(1, 0.5f);
    m_core.setPan(0, 0.75f);
    m_core.setPan(1, 0.25f);
    m_core.setWidth(0.4f);
    m_core.setMix(1.f);
    onSampleRateChanged();
    applyDefaults();
}

void fxBossCE1Chorus::onSampleRateChanged() {
    for (auto& v : m_voicing) v.design();
    m_core.setSampleRate(LibCommon::sampleRate);
}

void fxBossCE1Chorus::apply(int index) {
    const float k = param(index);
    switch (index) {
    case 0: m_level = k; break;
    case 1: m_mix = k; break;
    case 2:
        // Knobs 2 and 3 serve both modes, but a turn reaches just the mode that is on. The other
        // one keeps its old value until the switch is moved.
        if (chorusMode()) {
            m_core.setDepth(0, k);
            m_core.setDepth(1, k);
        } else {
            m_vibDepthTarget = k;
        }
        break;
    case 3: {
        const float s = modfx::taperP(k);
        if (chorusMode()) {
            // A tapered s of 0 gives 0.08 and an s of 1 gives 6. The core's second rate stays a
            // tenth of the first, so 6 pairs with 0.6.
            const float r = float(double(s) * 5.92 + 0.08);
            m_core.setRate(0, r);
            m_core.setRate(1, r / 10.f);
        } else {
            // Vibrato has its own range: s from 0 to 1 gives 4 to 10.
            m_vibRateTarget = s * 6.f + 4.f;
        }
        break;
    }
    case 4:
        m_mode = k;
        // The new mode must be stored first, because apply(3) and apply(2) look at it to decide
        // where the rate and depth go. Without them the mode switched to would run on stale knob
        // positions.
        apply(3);
        apply(2);
        break;
    default: break;
    }
}

// The core, the vibrato wave and the voicing start again, so a run after a reset repeats.
void fxBossCE1Chorus::reset() {
    m_core.reset();
    m_vibCounter = 0;
    m_vibRate = m_vibRateTarget;
    m_vibDepth = m_vibDepthTarget;
    for (auto& v : m_voicing) v.clear();
}

void fxBossCE1Chorus::runChunk(float* const* in, float* const* out, int n, int C) {
    const int chans = C >= 2 ? 2 : 1;
    // The final sum needs the input after out may have overwritten it. m_dry and m_wet hold
    // modfx::kChunk samples, so n must not exceed that.
    for (int c = 0; c < chans; ++c) std::memcpy(m_dry[c], in[c], sizeof(float) * size_t(n));
    const bool chorus = chorusMode();
    if (chorus) {
        float* ip[2] = {m_dry[0], m_dry[1]};
        float* op[2] = {m_wet[0], m_wet[1]};
        m_core.process(ip, op, n, chans);
    } else {
        const float fs = LibCommon::sampleRate;
        const float twoPi = LibCommon::pi + LibCommon::pi;
        for (int i = 0; i < n; ++i) {
            m_vibRate = modfx::glide(m_vibRate, m_vibRateTarget, 0.01);
            const float nd = float(double(m_vibDepth) + double(m_vibDepthTarget - m_vibDepth) * 0.0005);
            // Each step closes 0.0005 of the gap, so a depth going from 0 to 0.7 first moves by
            // 0.00035. Once within 1e-5 it lands exactly on the target instead of creeping towards
            // it.
            m_vibDepth = std::fabs(m_vibDepthTarget - nd) < 1e-5f ? m_vibDepthTarget : nd;
            const float R = modfx::clampRate(m_vibRate, fs);
            const float h = std::cos(float(m_vibCounter) * twoPi * R / fs);
            ++m_vibCounter;
            // Starts the wave again after one full cosine cycle: with R at 4 and fs at 48000 that
            // is after 12000 samples. This also keeps the counter small enough for the float
            // product above.
            if (float(m_vibCounter) * R >= fs) m_vibCounter = 0;
            // Squaring the cosine keeps the gain between 0 and the depth and gives two pulses per
            // counter cycle, so a rate of 4 is heard as 8 swells a second.
            m_vibGain = h * h * m_vibDepth;
            m_wet[0][i] = m_vibGain * m_dry[0][i];
            if (chans == 2) m_wet[1][i] = m_dry[1][i] * m_vibGain;
        }
    }
    for (int c = 0; c < chans; ++c) m_voicing[c].process(m_wet[c], n);
    for (int c = 0; c < chans; ++c)
        for (int i = 0; i < n; ++i) {
            const double x = m_dry[c][i], w = m_wet[c][i];
            // Chorus keeps the dry signal whole and adds the wet. Vibrator lowers the dry as the
            // mix rises, from 1 at mix 0 to 0.4 at mix 1; a mix of 0.8 leaves 0.2 * 0.6 + 0.4 =
            // 0.52 of it. The level then scales dry and wet together.
            const float y = chorus ? float(x + double(m_mix) * w)
                                   : float(x * ((1.0 - double(m_mix)) * 0.6 + 0.4) + double(m_mix) * w);
            out[c][i] = y * m_level;
        }
}

void fxBossCE1Chorus::process(const ProcessParam& p) {
    processWithFade(p, [&] {
        if (p.iChannels < 1 || p.iSamples < 1) return;
        // Channels past the second are not processed here. With a single channel the second
        // pointers are null, and runChunk() does not touch them because it gets the same count.
        const int C = std::min(p.iChannels, 2);
        for (int pos = 0; pos < p.iSamples; pos += modfx::kChunk) {
            const int n = std::min(modfx::kChunk, p.iSamples - pos);
            float* ip[2] = {p.ppIn[0] + pos, C == 2 ? p.ppIn[1] + pos : nullptr};
            float* op[2] = {p.ppOut[0] + pos, C == 2 ? p.ppOut[1] + pos : nullptr};
            runChunk(ip, op, n, C);
        }
    });
}

// ---- FxSmallCloneChorus ----

FxSmallCloneChorus::FxSmallCloneChorus() : ParamFx(kCloneParams) {
    onSampleRateChanged();
    applyDefaults();
}

void FxSmallCloneChorus::onSampleRateChanged() {
    // The ring holds samples taken at the old rate, so it starts empty. The tap bases and the
    // depth are counted in samples and have to be worked out again; at 48000 the bases are 1056
    // and 1152 for the first channel, 576 and 672 for the second.
    m_w[0] = m_w[1] = 0;
    std::memset(m_ring, 0, sizeof(m_ring));
    const double fs = LibCommon::sampleRate;
    m_base[0][0] = float(fs * 0.022);
    m_base[0][1] = float(fs * 0.024);
    m_base[1][0] = float(fs * 0.012);
    m_base[1][1] = float(fs * 0.014);
    apply(0);
    apply(1);
}

void FxSmallCloneChorus::apply(int index) {
    const double k = param(index);
    if (index == 0) {
        // The polynomial keeps the lower part of the knob slow: 0.2 gives s of about 0.0213 and a
        // rate of 0.2045, while 1 gives about 0.974 and 4.87. The second channel sweeps at a tenth
        // of that, so the two drift against each other.
        const float s = float(1.10445688471751 * k * k * k * k - 0.250596548961738 * k * k * k +
                              0.015714188195984 * k * k + 0.104723672082216 * k);
        m_rateTarget[0] = s * 4.9f + 0.1f;
        m_rateTarget[1] = m_rateTarget[0] / 10.f;
    } else if (index == 1) {
        // Depth in samples: at 48000 High swings a tap by 96 either way and Low by 38.4.
        const float d = LibCommon::sampleRate * m_depthUnit * (k > 0.5 ? 1.f : 0.4f);
        m_depthTarget[0] = m_depthTarget[1] = d;
    }
}

// Empty rings, waves at their start, glides at their targets: a run after a reset repeats.
void FxSmallCloneChorus::reset() {
    std::memset(m_ring, 0, sizeof(m_ring));
    for (int c = 0; c < 2; ++c) {
        m_w[c] = 0;
        m_counter[c] = 0;
        m_rate[c] = m_rateTarget[c];
        m_depth[c] = m_depthTarget[c];
    }
}

void FxSmallCloneChorus::sweep(int ch, float* cosine, float* depth, int n) {
    const float fs = LibCommon::sampleRate;
    float rate = m_rate[ch], dep = m_depth[ch];
    const float rateTarget = m_rateTarget[ch], depthTarget = m_depthTarget[ch];
    // Settled glides (a step leaves them in place) stay constants for the chunk.
    const bool rateMoves = modfx::glide(rate, rateTarget, 0.01) != rate;
    const bool depthMoves = modfx::glide(dep, depthTarget, 0.0005) != dep;
    int counter = m_counter[ch];
    for (int i = 0; i < n; ++i) {
        if (rateMoves) rate = modfx::glide(rate, rateTarget, 0.01);
        if (depthMoves) dep = modfx::glide(dep, depthTarget, 0.0005);
        const float R = modfx::clampRate(rate, fs);
        // The array holds the phase for now; the block call at the end turns it into cosines in
        // place. The counter restarts once counter * R reaches fs, which keeps the phase within
        // one turn.
        cosine[i] = LibCommon::twoPi * R * float(counter) / fs;
        depth[i] = dep;
        ++counter;
        if (float(counter) * R >= fs) counter = 0;
    }
    m_rate[ch] = rate;
    m_depth[ch] = dep;
    m_counter[ch] = counter;
    sineblock::cos(cosine, cosine, n);
}

float FxSmallCloneChorus::wetSample(int ch, float x, float c, float depth) {
    // The taps move in opposite directions about their bases, so their delays always add up to the
    // same sum before the clamp. With bases 1056 and 1152 and a depth of 96, c = -1 reads at 960
    // and 1248, c = 1 at 1152 and 1056.
    const float delays[2] = {c * depth + m_base[ch][0], m_base[ch][1] - c * depth};
    float* ring = m_ring[ch];
    const int w = m_w[ch];
    float wet = 0.f;
    for (float d : delays) {
        // The ring is read before the new sample is written, so slot w still holds the oldest one.
        // A delay of at least 1 gives that slot no weight, and the upper limit keeps the read from
        // running past the oldest samples.
        d = std::clamp(d, 1.f, float(kRing - 2));
        float pos = float(w) - d;
        int j = int(std::floor(pos));
        // A read before the start wraps to the end: w = 100 with d = 1056.5 gives -956.5 and j =
        // -957, which become 9043.5 and 9043, leaving f at 0.5.
        if (j < 0) {
            pos += float(kRing);
            j += kRing;
        }
        if (j >= kRing) {
            pos -= float(kRing);
            j -= kRing;
        }
        const float f = pos - float(j);
        const int nx = j >= kRing - 1 ? 0 : j + 1;
        wet += float(double(ring[j]) * (1.0 - double(f)) + double(f * ring[nx]));
    }
    ring[w] = modfx::flush(x);
    m_w[ch] = w >= kRing - 1 ? 0 : w + 1;
    return wet;
}

void FxSmallCloneChorus::process(const ProcessParam& p) {
    processWithFade(p, [&] {
        if (p.iChannels < 1 || p.iSamples < 1) return;
        const bool two = p.iChannels >= 2;
        float c[2][sineblock::kChunk], dep[2][sineblock::kChunk];
        for (int pos = 0; pos < p.iSamples; pos += sineblock::kChunk) {
            const int m = std::min(sineblock::kChunk, p.iSamples - pos);
            // One channel uses the first channel's sweep alone; the second's counter and glides
            // then stand still.
            sweep(0, c[0], dep[0], m);
            if (two) sweep(1, c[1], dep[1], m);
            const float* in0 = p.ppIn[0] + pos;
            float* out0 = p.ppOut[0] + pos;
            if (!two) {
                for (int i = 0; i < m; ++i) {
                    const float x0 = in0[i];
                    const float w0 = wetSample(0, x0, c[0][i], dep[0][i]);
                    out0[i] = 2.f * ((1.f - kMix) * x0 + kMix * w0);
                }
                continue;
            }
            const float* in1 = p.ppIn[1] + pos;
            float* out1 = p.ppOut[1] + pos;
            for (int i = 0; i < m; ++i) {
                const float x0 = in0[i], x1 = in1[i];
                float w0 = wetSample(0, x0, c[0][i], dep[0][i]);
                float w1 = wetSample(1, x1, c[1][i], dep[1][i]);
                // Mid is cut to 0.575 and side raised to 1.738, which widens the wet signal. The
                // 0.4 and 0.6 cross-mix below leaves mid as it is and turns side into -0.2 of
                // itself: w0 = 1 and w1 = 0 give mid 0.288 and side 0.869, hence wet parts of
                // 0.114 and 0.462. Both inputs are read before either output is written, so
                // processing in place works.
                const float mid = float(0.57543993 * (double(w0) + double(w1)) * 0.5);
                const float side = float(1.7378008 * (double(w0) - double(w1)) * 0.5);
                w0 = mid + side;
                w1 = mid - side;
                out0[i] = 2.f * ((1.f - kMix) * x0 + kMix * (0.4f * w0 + 0.6f * w1));
                out1[i] = 2.f * ((1.f - kMix) * x1 + kMix * (0.6f * w0 + 0.4f * w1));
            }
        }
    });
}

OV_REGISTER_FX(fxBossCE1Chorus);
OV_REGISTER_FX(FxSmallCloneChorus);
