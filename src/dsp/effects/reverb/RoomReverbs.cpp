/*
 * Turns input blocks into dry signal plus room reverb, for three registered effects that share one
 * kernel. Each chunk is copied twice: one copy stays dry, the other is shelved and feeds both the
 * early-reflection ring and the tank. Their fixed-level mix goes through the tone shelf and is
 * scaled by the wet level before the dry copy is added. The filter, ring and tank memories carry
 * over between chunks, so chunks must run in order.
 */
#include "dsp/effects/reverb/RoomReverbs.h"

#include "dsp/effects/reverb/ReverbUtil.h"
#include "dsp/framework/FxRegistry.h"

#include <algorithm>
#include <cmath>

namespace {
// Knob 4 is stored only.
const DSPLib::ParamSpec kParams[] = {DSPLib::knob(L"0", 0.5f, 2), DSPLib::knob(L"1", 0.6f, 3), DSPLib::knob(L"2", 0.5f, 1),
                                     DSPLib::knob(L"3", 0.5f, 0), DSPLib::knob(L"4", 0.f, 4)};
} // namespace

RoomReverbBase::RoomReverbBase(Kind kind) : ParamFx(kParams), m_kind(kind) {
    m_early.resizeTo(reverb::kChunk);
    for (int c = 0; c < 2; ++c) {
        m_dry[c].resizeTo(reverb::kChunk);
        m_shelved[c].resizeTo(reverb::kChunk);
    }
    m_ring.clear();
    // Set once here; knob 3 scales the finished wet mix in kernel and leaves the tank's own level
    // alone.
    m_tank.setwet(0.7f);
    onSampleRateChanged();
    applyDefaults();
}

void RoomReverbBase::onParameter(int index, float value) {
    const double v = value;
    const bool room = m_kind == Kind::Room;
    switch (index) {
    case 0: m_tank.setroomsize(float(room ? 0.6 + 0.32 * v : 0.2 + 0.4 * v)); break;
    // Damping runs against the knob: at 0.6 a Room gets 0.1 + 0.8 * 0.4 = 0.42, the other kinds
    // 0.74.
    case 1: m_tank.setdamp(float(room ? 0.1 + 0.8 * (1.0 - v) : 0.7 + 0.1 * (1.0 - v))); break;
    case 2:
        for (auto& f : m_toneShelf) f.setHS(float(30.0 * v - 15.0), 1170.f, 4.f);
        break;
    case 3: m_wet = float(v); break;
    default: break; // knob 4 is stored only
    }
}

void RoomReverbBase::reset() {
    // Everything that holds signal is cleared, so a power switch never brings back an old tail.
    m_ring.clear();
    m_tank.mute();
    for (auto& f : m_inShelf) f.clearBuffer();
    for (auto& f : m_toneShelf) f.clearBuffer();
    m_inChain.clear();
    m_toneChain.clear();
    m_earlyShelf.clearBuffer();
}

void RoomReverbBase::onSampleRateChanged() {
    m_ring.clear();
    m_tank.setSampleRate(int(dspRate()));
    for (auto& f : m_inShelf) f.setHS(-9.5f, 2300.f, 4.f);
    m_earlyShelf.setHS(-12.5f, 1500.f, 2.f);
    // Tap times given in seconds are truncated to whole samples: 0.003379 s at 48000 Hz is 162.19,
    // so 162.
    for (int i = 0; i < EarlyRing::kTaps; ++i) {
        if (m_kind == Kind::Room)
            m_ring.setDelay(i, EarlyRing::kSamples44k[i]);
        else
            m_ring.setDelay(i, int(dspRate() * kSmallTapSeconds[i]));
    }
}

void RoomReverbBase::kernel(float** in, float** out, int channels, int n) {
    const int c = std::min(channels, 2);
    for (int ch = 0; ch < c; ++ch) {
        // Both copies are taken before out is written, so in and out may be the same buffers.
        std::memcpy(m_dry[ch].data, in[ch], sizeof(float) * size_t(n));
        std::memcpy(m_shelved[ch].data, in[ch], sizeof(float) * size_t(n));
    }
    FiltBiquad* const inF[2][1] = {{&m_inShelf[0]}, {&m_inShelf[1]}};
    // With one channel c - 1 is 0, so both pointers name the same buffer.
    m_inChain.process(inF[0], inF[1], m_shelved[0].data, m_shelved[c - 1].data, n, c);
    float* early = m_early.data;
    m_ring.process(m_shelved[0].data, c == 2 ? m_shelved[1].data : nullptr, early, n);
    m_earlyShelf.process(early, early, n);
    float* tankIn[2] = {m_shelved[0].data, m_shelved[1].data};
    m_tank.vDSP_process(tankIn, out, c, n);
    for (int ch = 0; ch < c; ++ch) {
        float* o = out[ch];
        // The early signal is a single channel, added equally to both outputs.
        for (int k = 0; k < n; ++k) o[k] = m_earlyLevel * early[k] + m_tankLevel * o[k];
    }
    FiltBiquad* const toneF[2][1] = {{&m_toneShelf[0]}, {&m_toneShelf[1]}};
    m_toneChain.process(toneF[0], toneF[1], out[0], out[c - 1], n, c);
    for (int ch = 0; ch < c; ++ch) {
        float* o = out[ch];
        const float* d = m_dry[ch].data;
        // Dry stays at full level whatever m_wet is; this is a sum, not a crossfade.
        for (int k = 0; k < n; ++k) o[k] = reverb::flush(m_wet * o[k]) + d[k];
    }
}

void RoomReverbBase::process(const ProcessParam& p) {
    processWithFade(p, [&] {
        if (p.iChannels <= 0) return;
        // The work buffers hold kChunk samples, so longer blocks are split and the last pass takes
        // the remainder.
        for (int pos = 0; pos < p.iSamples; pos += reverb::kChunk) {
            const int m = std::min(reverb::kChunk, p.iSamples - pos);
            float* in[2] = {p.ppIn[0] + pos, p.iChannels > 1 ? p.ppIn[1] + pos : nullptr};
            float* out[2] = {p.ppOut[0] + pos, p.iChannels > 1 ? p.ppOut[1] + pos : nullptr};
            kernel(in, out, p.iChannels, m);
        }
    });
}

OV_REGISTER_FX(FxRevbRoom);
OV_REGISTER_FX(FxRevbRoomSmall);
OV_REGISTER_FX(FxRevbZEMA);
