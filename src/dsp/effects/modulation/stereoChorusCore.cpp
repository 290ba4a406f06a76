/*
 * Runs two chorus groups and blends their wet signals with the dry input. The setters turn knob
 * values into sample counts and gains; depth and delay knobs are also kept, so that setSampleRate
 * can rebuild both for a new rate. Processing goes in short chunks: each group fills its own wet
 * buffer, then the pair is reshaped as mid and side, panned and mixed.
 */
#include "dsp/effects/modulation/stereoChorusCore.h"

#include <cmath>

namespace {
bool inUnit(float v) { return v >= 0.f && v <= 1.f; } // false for NaN
} // namespace

stereoChorusCore::stereoChorusCore() {
    for (auto& gr : m_group) {
        gr.rateTarget = 4.f;
        gr.rate = 0.08f;
        gr.depthTarget = 44.1f;
        gr.depth = 0.f;
        gr.lfoType = 0;
        gr.voices = 2;
        // These match the 0.5 delay knob at 44100: a 10.5 ms base plus 2 ms is 12.5 ms, or 551.25
        // samples.
        gr.delays[0] = 551.25f;
        gr.delays[1] = 639.45f;
        gr.delays[2] = 859.95f;
        gr.delays[3] = 1300.95f;
    }
    setSampleRate(44100.f);
}

void stereoChorusCore::setSampleRate(float rate) {
    // Written as a negation so that NaN is refused along with zero and negative rates.
    if (!(rate > 0.f)) return;
    m_sampleRate = rate;
    for (int s = 0; s < 2; ++s) {
        m_group[s].clear();
        // Depth is held in samples and must follow the rate: knob 0.5 gives 44.1 at 44100 and 48
        // at 48000.
        if (inUnit(m_depthKnob[s])) m_group[s].depthTarget = m_depthKnob[s] * (m_maxDepth * rate);
        if (inUnit(m_delayKnob[s])) applyDelay(s);
    }
}

void stereoChorusCore::setRate(int group, float hz) {
    if (std::isnan(hz)) return;
    g(group).rateTarget = modfx::clampRate(hz, m_sampleRate);
}

void stereoChorusCore::setDepth(int group, float knob) {
    if (!inUnit(knob)) return;
    m_depthKnob[sel(group)] = knob;
    g(group).depthTarget = m_sampleRate * m_maxDepth * knob;
}

void stereoChorusCore::setLFOType(int group, LFOType type) {
    const int t = int(type);
    g(group).lfoType = (t >= 0 && t <= 3) ? t : 0;
}

void stereoChorusCore::setNoVoice(int group, int n) {
    if (n >= 1 && n <= 4) g(group).voices = n;
}

void stereoChorusCore::setDelay(int group, float knob) {
    if (!inUnit(knob)) return;
    m_delayKnob[sel(group)] = knob;
    applyDelay(sel(group));
}

void stereoChorusCore::applyDelay(int s) {
    // The base runs from 1 to 20 ms. The four taps sit at uneven distances after it, and all are
    // filled whatever the voice count, so raising the count later needs no new delays.
    m_baseDelay[s] = m_delayKnob[s] * 19.f + 1.f;
    const double b = double(m_baseDelay[s]) * 0.001;
    const double r = m_sampleRate;
    m_group[s].delays[0] = float((b + 0.002) * r);
    m_group[s].delays[1] = float((b + 0.004) * r);
    m_group[s].delays[2] = float((b + 0.009) * r);
    m_group[s].delays[3] = float((b + 0.019) * r);
}

void stereoChorusCore::setPan(int group, float pan) {
    if (inUnit(pan)) m_pan[sel(group)] = pan;
}

void stereoChorusCore::setWidth(float width) {
    if (!inUnit(width)) return;
    m_width = width;
    // Side rises by as many dB as mid falls, up to 12. Width 0.5 gives +6 dB (1.995) and -6 dB
    // (0.501); width 0 leaves both at 1.
    m_sideGain = float(std::pow(10.0, 12.0 * width / 20.0));
    m_midGain = float(std::pow(10.0, -12.0 * width / 20.0));
}

void stereoChorusCore::setMix(float mix) {
    if (inUnit(mix)) m_mix = mix;
}

void stereoChorusCore::reset() {
    m_group[0].restart();
    m_group[1].restart();
}

void stereoChorusCore::process(float** in, float** out, int frames, int channels) {
    if (frames < 1) return;
    const float S = m_sampleRate;
    auto& L = m_group[0];
    auto& R = m_group[1];
    const int nl = L.voices, nr = R.voices;
    const float mix = m_mix, dry = 1.f - m_mix;
    constexpr int K = sineblock::kChunk;
    float wetL[K], wetR[K];
    // With one channel only group 0 runs; pan and width play no part.
    if (channels <= 1) {
        for (int p = 0; p < frames; p += K) {
            const int m = frames - p < K ? frames - p : K;
            L.tickChunk(in[0] + p, wetL, m, S, nl);
            if (channels == 1)
                for (int i = 0; i < m; ++i) out[0][p + i] = dry * in[0][p + i] + mix * wetL[i];
        }
        return;
    }
    const float pl = m_pan[0], pr = m_pan[1];
    // Each group runs its chunk on its own (they share nothing), then the two are mixed.
    for (int p = 0; p < frames; p += K) {
        const int m = frames - p < K ? frames - p : K;
        L.tickChunk(in[0] + p, wetL, m, S, nl);
        R.tickChunk(in[1] + p, wetR, m, S, nr);
        for (int i = 0; i < m; ++i) {
            // Both inputs are read before either output is written, so in place is safe.
            const int n = p + i;
            const float xl = in[0][n], xr = in[1][n];
            const float wl = wetL[i];
            const float wr = wetR[i];
            // At width 0.5, wl = 1 and wr = 0 give M = 0.251 and Sd = 0.998, so l2 = 1.248 and r2
            // = -0.747: widening puts an inverted copy on the other side.
            const float M = m_midGain * float((double(wl) + double(wr)) * 0.5);
            const float Sd = m_sideGain * float((double(wl) - double(wr)) * 0.5);
            const float l2 = M + Sd, r2 = M - Sd;
            // Pan is the linear share sent right. The defaults 0 and 1 keep l2 wholly left and r2
            // wholly right.
            out[0][n] = dry * xl + mix * ((1.f - pl) * l2 + (1.f - pr) * r2);
            out[1][n] = dry * xr + mix * (pl * l2 + pr * r2);
        }
    }
}
