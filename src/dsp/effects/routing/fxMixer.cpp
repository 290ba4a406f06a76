/*
 * Delays two paths by up to 3 ms each, scales and pans them, and adds them into one output. Knob
 * changes arrive in onParameter, which turns them into the linear gains, pan positions and sample
 * delays used per frame. process hands the buffers to processRouted, which runs either the kernel
 * or the bypass copy. Both kernels send each frame through advance, so the two mixers share the
 * delay rings and differ in gain curve, gain text and output sums.
 */
#include "dsp/effects/routing/fxMixer.h"

#include <algorithm>
#include <cstring>

#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

namespace {
// Knobs 0 to 2 are gain, pan and delay of the first path, 3 to 5 the same for the second.
// onParameter and paramText switch on these positions, so the order must hold.
const DSPLib::ParamSpec kParams[] = {
    {.name = L"0", .def = 0.76f, .unit = L"dB"}, {.name = L"1", .def = 0.5f},
    {.name = L"2", .def = 0.f, .unit = L"ms"},   {.name = L"3", .def = 0.76f, .unit = L"dB"},
    {.name = L"4", .def = 0.5f},                 {.name = L"5", .def = 0.f, .unit = L"ms"},
};
} // namespace

// While this constructor runs, virtual calls resolve to fxMixer's own gain functions, even when a
// fxMixerStereoOut is being built.
fxMixer::fxMixer() : RoutingFxBase(kParams) { applyDefaults(); }

// The base applied the defaults with the plain gain form; again with the shifted one.
fxMixerStereoOut::fxMixerStereoOut() { applyDefaults(); }

float fxMixer::gainCurveDb(float x) {
    const double xd = x;
    // At knob 0.5 the polynomial gives about 0.703, so the result is 74.5 - 100.1, about -25.6 dB.
    const double P = 2.11527060954362 * xd - 1.83435992861297 * xd * xd + 0.941062816522106 * xd * xd * xd -
                     0.221074510317038 * xd * xd * xd * xd;
    return float(double(float(P) * 106.f) - 100.1);
}

int fxMixer::delayFor(float ms) const {
    // Truncates to whole samples: 3 ms at 44100 Hz is 132.3, so 132. The clamp keeps the delay
    // below the ring length, at which the read would wrap onto the sample just written.
    const int d = int(float(ms * dspRate()) * 0.001f);
    return std::clamp(d, 0, kRingSize - 1);
}

std::wstring fxMixer::panText(float v) {
    const int a = int((0.5 - double(v)) * 100.0);
    const int b = int((double(v) - 0.5) * 100.0);
    // Both percentages truncate toward zero, so 0.504 still reads 0, while 0.25 reads 25L and 1
    // reads 50R.
    if (a == 0 || b == 0)
        return L"0";
    return v < 0.5f ? wstringWithFormat(L"%dL", a) : wstringWithFormat(L"%dR", b);
}

std::wstring fxMixer::gainText(float db) const {
    if (db > 0.f)
        return wstringWithFormat(L"+%.1fdB", double(db));
    if (db > -10.f)
        return wstringWithFormat(L"%.1fdB", double(db));
    if (db > -99.9f)
        return wstringWithFormat(L"%.0fdB", double(db));
    return L"-inf";
}

std::wstring fxMixerStereoOut::gainText(float db) const {
    if (db > 10.f)
        return wstringWithFormat(L"+%.0f dB", double(db));
    if (db > 0.f)
        return wstringWithFormat(L"+%.1f dB", double(db));
    if (db > -10.f)
        return wstringWithFormat(L"%.1f dB", double(db));
    // The shifted curve bottoms out near -94.07 dB, so the limit for -inf sits higher than the
    // plain mixer's -99.9.
    if (db > -94.f)
        return wstringWithFormat(L"%.0f dB", double(db));
    return L"-inf";
}

void fxMixer::onParameter(int index, float value) {
    switch (index) {
    case 0:
        m_fGainDb1 = gainDbFor(value);
        m_fGain1 = linearFor(value, m_fGainDb1);
        break;
    case 3:
        m_fGainDb2 = gainDbFor(value);
        m_fGain2 = linearFor(value, m_fGainDb2);
        break;
    case 1: m_fPan1 = value; break;
    case 4: m_fPan2 = value; break;
    case 2:
        m_fDelayMs1 = kMaxDelayMs * value;
        m_iDelay1 = delayFor(m_fDelayMs1);
        break;
    case 5:
        m_fDelayMs2 = kMaxDelayMs * value;
        m_iDelay2 = delayFor(m_fDelayMs2);
        break;
    }
}

std::wstring fxMixer::paramText(int index, float value) const {
    switch (index) {
    case 0:
    case 3: return gainText(gainDbFor(value));
    case 1:
    case 4: return panText(value);
    case 2:
    case 5: return wstringWithFormat(L"%.1fms", double(kMaxDelayMs * value));
    }
    return wstringWithFormat(L"%1.1f", 10.0 * double(value));
}

void fxMixer::reset() {
    std::memset(m_ring, 0, sizeof(m_ring));
    m_iWrite1 = m_iRead1 = m_iWrite2 = m_iRead2 = 0;
}

// The base applies the stored values again afterwards (the delays in samples).
void fxMixer::onSampleRateChanged() { reset(); }

void fxMixer::advance(float l1, float r1, float l2, float r2, bool stereo, float& L1, float& R1, float& L2,
                      float& R2) {
    m_ring[0][m_iWrite1] = l1;
    m_ring[2][m_iWrite2] = l2;
    if (stereo) {
        m_ring[1][m_iWrite1] = r1;
        m_ring[3][m_iWrite2] = r2;
    }
    // The write comes first, so a delay of 0 returns this frame's own input. Adding the ring
    // length once is enough because the delay is always shorter: write position 5 with delay 132
    // gives -127, then 9873.
    m_iRead1 = m_iWrite1 - m_iDelay1;
    if (m_iRead1 < 0)
        m_iRead1 += kRingSize;
    m_iRead2 = m_iWrite2 - m_iDelay2;
    if (m_iRead2 < 0)
        m_iRead2 += kRingSize;
    m_iWrite1 = m_iWrite1 >= kRingSize - 1 ? 0 : m_iWrite1 + 1;
    m_iWrite2 = m_iWrite2 >= kRingSize - 1 ? 0 : m_iWrite2 + 1;
    L1 = m_ring[0][m_iRead1];
    L2 = m_ring[2][m_iRead2];
    R1 = stereo ? m_ring[1][m_iRead1] : 0.f;
    R2 = stereo ? m_ring[3][m_iRead2] : 0.f;
}

void fxMixer::kernel(float** in, float** out, int C, int n) {
    const bool stereo = C == 2;
    const float g1 = m_fGain1, g2 = m_fGain2, p1 = m_fPan1, p2 = m_fPan2;
    for (int i = 0; i < n; ++i) {
        float L1, R1, L2, R2;
        advance(in[0][i], stereo ? in[1][i] : 0.f, in[2][i], stereo ? in[3][i] : 0.f, stereo, L1, R1, L2, R2);
        if (stereo) {
            // The two pan weights add up to 1. With L1 and R1 at 0.4, gain 1 and centre pan, the
            // path adds 0.5 x 0.8 = 0.4 to each output.
            const float m1 = L1 + R1, m2 = L2 + R2;
            out[0][i] = g1 * (1.f - p1) * m1 + g2 * (1.f - p2) * m2;
            out[1][i] = g1 * p1 * m1 + g2 * p2 * m2;
        } else {
            out[0][i] = g1 * L1 + g2 * L2;
        }
    }
}

void fxMixerStereoOut::kernel(float** in, float** out, int C, int n) {
    const bool stereo = C == 2;
    const float g1 = m_fGain1, g2 = m_fGain2, p1 = m_fPan1, p2 = m_fPan2;
    for (int i = 0; i < n; ++i) {
        float L1, R1, L2, R2;
        advance(in[0][i], stereo ? in[1][i] : 0.f, in[2][i], stereo ? in[3][i] : 0.f, stereo, L1, R1, L2, R2);
        if (stereo) {
            const float m1 = L1 + R1, m2 = L2 + R2;
            // The half offsets the roughly doubled gain of the shifted curve. It also matches the
            // one-channel branch: 0.4 on every channel of a path at unity gain and centre pan adds
            // 0.2 to each output either way.
            out[0][i] = 0.5f * (g1 * (1.f - p1) * m1 + g2 * (1.f - p2) * m2);
            out[1][i] = 0.5f * (g1 * p1 * m1 + g2 * p2 * m2);
        } else {
            out[0][i] = g1 * (1.f - p1) * L1 + g2 * (1.f - p2) * L2;
            out[1][i] = g1 * p1 * L1 + g2 * p2 * L2;
        }
    }
}

void fxMixer::process(const ProcessParam& p) {
    const int C = std::min(p.iChannels, 2);
    const int n = p.iSamples;
    if (C < 1 || n <= 0 || !p.ppIn || !p.ppOut)
        return;
    // The mixer reads every input of a frame before it writes that frame, so the inputs may
    // be the output buffers; the fade-in scales the path inputs in place.
    float* ins[4] = {p.ppIn[0], p.ppIn[2], nullptr, nullptr};
    // The kernel reads p.ppIn, not this list, yet still gets the fade-in because both point at the
    // same memory.
    if (C == 2)
        ins[0] = p.ppIn[0], ins[1] = p.ppIn[1], ins[2] = p.ppIn[2], ins[3] = p.ppIn[3];
    const int nIn = 2 * C;
    const int nOut = writesStereo(C) ? 2 : 1;
    processRouted(
        ins, nIn, p.ppOut, nOut, n, [&] { kernel(p.ppIn, p.ppOut, C, n); },
        [&] {
            // Bypassed: the first path passes on its own.
            for (int c = 0; c < nOut; ++c) {
                // With one channel and a stereo output, both outputs take the first path's only
                // buffer.
                const float* src = p.ppIn[c < C ? c : 0];
                if (src != p.ppOut[c])
                    std::memmove(p.ppOut[c], src, sizeof(float) * size_t(n));
            }
        });
}

OV_REGISTER_FX(fxMixer);
OV_REGISTER_FX(fxMixerStereoOut);
