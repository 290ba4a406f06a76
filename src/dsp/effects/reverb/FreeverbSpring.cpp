/*
 * Adds a spring-like reverb to one or two channels, working through the host block in pieces of at
 * most reverb::kChunk samples. Each piece is copied as the dry signal, peaked and attenuated, then
 * fed both to a single tapped feedback ring and to the stereo tank. The tank's output is filtered,
 * joined by the ring's taps, filtered again, scaled and added to the dry copy. Ring, tank and
 * filter states carry over between pieces, so pieces must run in time order.
 */
#include "dsp/effects/reverb/FreeverbSpring.h"

#include "dsp/effects/reverb/ReverbUtil.h"
#include "dsp/framework/FxRegistry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// Level, tone, then decay; knob 3 is stored only.
const DSPLib::ParamSpec kParams[] = {DSPLib::knob(L"0", 0.4f, 2), DSPLib::knob(L"1", 0.4f, 0),
                                     DSPLib::knob(L"2", 0.6f, 1), DSPLib::knob(L"3", 0.f, 3)};
} // namespace

fxFreeverbSpring::fxFreeverbSpring() : ParamFx(kParams) {
    m_early.resizeTo(reverb::kChunk);
    for (int c = 0; c < 2; ++c) {
        m_dry[c].resizeTo(reverb::kChunk);
        m_pre[c].resizeTo(reverb::kChunk);
    }
    onSampleRateChanged();
    applyDefaults();
}

void fxFreeverbSpring::onParameter(int index, float v) {
    switch (index) {
    // The tank maps this again to comb feedback as v * 0.28 + 0.7, so the knob spans 0.924 to
    // 0.9688.
    case 0: m_tank.setroomsize(float(0.8 + (0.96 - 0.8) * double(v))); break;
    case 1: m_wet = m_levelScale * v; break;
    case 2: {
        // The coefficients sum to about 0.9988, so the cutoff runs from 500 Hz to about 5993 Hz,
        // rising slowly at first.
        float poly = 0.37623838f * v;
        poly += 0.31467932f * v * v;
        poly += 0.16335705f * v * v * v;
        poly += 0.1445363f * v * v * v * v;
        m_toneHz = float(double(poly) * 5500.0 + 500.0);
        for (auto& f : m_tone) f.setLPF(m_toneHz);
        break;
    }
    default: break; // knob 3 is stored only
    }
}

void fxFreeverbSpring::onSampleRateChanged() {
    m_tank.setSampleRate(int(dspRate()));
    m_levelScale = 0.5f;
    m_tank.setdamp(0.05f);
    m_tank.setwet(0.999f);
    for (int c = 0; c < 2; ++c) {
        m_inPeak[c].setPK(15.f, 3550.f, 0.19f);
        m_lowShelf[c].setLS(-6.f, 1100.f, 2.f);
        m_highShelf[c].setHS(-20.f, 6000.f, 2.f);
        m_tone[c].setLPF(4000.f);
    }
    reset();
}

void fxFreeverbSpring::reset() {
    // Every signal state is cleared, so a power switch never brings back an old tail.
    std::fill(std::begin(m_ring), std::end(m_ring), 0.f);
    // This zeroes the delay lines but keeps their indices; m_pos likewise stays, since any
    // position in a zeroed ring is equivalent.
    m_tank.mute();
    for (int c = 0; c < 2; ++c) {
        for (auto* f : {&m_inPeak[c], &m_lowShelf[c], &m_highShelf[c]}) f->clearState();
        m_tone[c].clearState();
    }
}

void fxFreeverbSpring::kernel(float** in, float** out, int channels, int n) {
    const int c = std::min(channels, 2);
    float* early = m_early.data;
    for (int ch = 0; ch < c; ++ch) {
        // Taken before the tank writes to out, so in and out may be the same buffers.
        std::memcpy(m_dry[ch].data, in[ch], sizeof(float) * size_t(n));
        float* pre = m_pre[ch].data;
        m_inPeak[ch].process(m_dry[ch].data, pre, n);
        for (int k = 0; k < n; ++k) pre[k] *= kInputGain;
    }
    const float* p0 = m_pre[0].data;
    const float* p1 = m_pre[1].data;
    int p = m_pos;
    for (int k = 0; k < n; ++k) {
        float e = 0.f;
        for (int t = 0; t < kTaps; ++t) {
            int r = p - kTapDelay[t];
            // One correction is enough because every delay is shorter than the ring: p = 10 with
            // delay 149 gives -139, then 1909.
            if (r < 0) r += kRing;
            e += m_ring[r] * kTapGain[t];
        }
        early[k] = e;
        // Tap gains sum to about 2.783, so the loop gain stays below 1: about 0.974 in mono and
        // 0.946 in stereo.
        const double w = c == 1 ? double(p0[k]) + 0.35 * double(e) : double(p0[k] + p1[k]) * 0.5 + 0.34 * double(e);
        m_ring[p] = reverb::flush(float(w));
        if (++p >= kRing) p = 0;
    }
    m_pos = p;
    float* tin[2] = {m_pre[0].data, m_pre[1].data};
    m_tank.vDSP_process(tin, out, c, n);
    for (int ch = 0; ch < c; ++ch) {
        float* o = out[ch];
        m_lowShelf[ch].process(o, o, n);
        // Added after the low shelf, so the taps pass only the high shelf and the tone filter.
        for (int k = 0; k < n; ++k) o[k] += early[k];
        m_highShelf[ch].process(o, o, n);
        m_tone[ch].process(o, o, n);
        const float* d = m_dry[ch].data;
        for (int k = 0; k < n; ++k) o[k] = reverb::flush(o[k] * m_wet) + d[k];
    }
}

void fxFreeverbSpring::process(const ProcessParam& p) {
    processWithFade(p, [&] {
        if (p.iChannels <= 0) return;
        for (int pos = 0; pos < p.iSamples; pos += reverb::kChunk) {
            const int m = std::min(reverb::kChunk, p.iSamples - pos);
            float* in[2] = {p.ppIn[0] + pos, p.iChannels > 1 ? p.ppIn[1] + pos : nullptr};
            float* out[2] = {p.ppOut[0] + pos, p.iChannels > 1 ? p.ppOut[1] + pos : nullptr};
            kernel(in, out, p.iChannels, m);
        }
    });
}

OV_REGISTER_FX(fxFreeverbSpring);
