#include "dsp/effects/pitch/fxWhammy.h"

#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/framework/FxRegistry.h"

namespace {
constexpr int kMaxBlock = 4096;
// Stretched-signal ring: the longest chunk at two octaves up plus the cushion at 96 kHz.
constexpr int kRing = 1 << 16;

float taperT(float x) {
    return 0.376238376f * x + 0.314679325f * x * x + 0.163357049f * x * x * x + 0.144536301f * x * x * x * x;
}
} // namespace

namespace {
// Interval, level, mode (harmony only at 1), pedal; knobs 4 and 5 are stored only.
const DSPLib::ParamSpec kParams[] = {DSPLib::knob(L"0", 0.5f), DSPLib::knob(L"1", 0.5f), DSPLib::knob(L"2", 1.f),
                                     DSPLib::knob(L"3", 0.5f), DSPLib::knob(L"4", 0.f),  DSPLib::knob(L"5", 0.f)};
} // namespace

fxWhammy::fxWhammy() : ParamFx(kParams), m_st(std::make_unique<soundtouch::SoundTouch>()) {
    m_work.resizeTo(kMaxBlock);
    m_tmp.resizeTo(kMaxBlock);
    m_ring.resizeTo(kRing);
    m_frameIn.resizeTo(kFrame);
    m_frameOut.resizeTo(kFrame);
    m_st->setSetting(SETTING_USE_AA_FILTER, 1);
    m_st->setSetting(SETTING_USE_QUICKSEEK, 1);
    m_st->setSetting(SETTING_SEQUENCE_MS, 20);
    m_st->setSetting(SETTING_SEEKWINDOW_MS, 10);
    m_st->setSetting(SETTING_OVERLAP_MS, 5);
    m_st->setSampleRate(std::max(1u, unsigned(dspRate())));
    m_st->setChannels(1);
    m_st->setRate(1.0);
    prime();
    m_fMode = 0.f;
    m_fLevel = 0.f;
    m_fPedal = 0.f;
    applyDefaults();
}

fxWhammy::~fxWhammy() = default;

// Runs a few largest blocks through the shifter at its widest settings, so its buffers have
// grown before the audio thread uses it; then empties it.
void fxWhammy::prime() {
    std::memset(m_work.data, 0, sizeof(float) * kMaxBlock);
    for (double tempo : {0.25, 8.0}) {
        m_st->setTempo(tempo);
        for (int k = 0; k < 8; ++k) {
            m_st->putSamples(m_work.data, kMaxBlock);
            while (m_st->receiveSamples(m_tmp.data, kMaxBlock) > 0) {
            }
        }
    }
    m_st->setTempo(1.0 / m_dRatio);
    std::memset(m_work.data, 0, sizeof(float) * kMaxBlock);
    clearPipeline();
}

void fxWhammy::clearPipeline() {
    m_st->clear();
    m_bStarted = false;
    m_llWritten = 0;
    m_dRead = 0.0;
    std::memset(m_ring.data, 0, sizeof(float) * kRing);
    std::memset(m_frameIn.data, 0, sizeof(float) * kFrame);
    std::memset(m_frameOut.data, 0, sizeof(float) * kFrame);
    m_iFramePos = 0;
    for (FiltBiquad& f : m_aa) {
        f.clear();
        const float fc = float(std::min(0.45, 0.45 / std::max(m_dRatio, 1.0)) * LibCommon::sampleRate);
        f.setLP(0.f, fc, 0.7f);
    }
}

void fxWhammy::onSampleRateChanged() {
    m_st->setSampleRate(std::max(1u, unsigned(dspRate())));
    prime();
}

// A power cycle starts with the pedal where it is set, as a fresh one settles.
void fxWhammy::reset() {
    m_fPedal = m_fPedalTarget;
    clearPipeline();
}

void fxWhammy::onParameter(int index, float x) {
    switch (index) {
    case 0: m_iWhammyIndex = m_iHarmonyIndex = std::clamp(int(10.f * x), 0, 10); break;
    case 1: m_fLevel = float(0.1 + 0.9 * double(taperT(x))); break;
    case 2: m_fMode = float(int(x)); break;
    case 3: m_fPedalTarget = x; break;
    case 4: m_fKnob4 = x; break;
    case 5: m_fKnob5 = x; break;
    }
}

void fxWhammy::setPitch() {
    const float p = m_fPedal;
    double semis;
    if (!harmony()) {
        switch (m_iWhammyIndex) {
        case 0: semis = 24.0 * p; break;
        case 1: semis = 12.0 * p; break;
        case 2: semis = 7.0 * p; break;
        case 3: semis = 5.0 * p; break;
        case 4: semis = 2.0 * p; break;
        case 5: semis = -5.0 * p; break;
        case 6: semis = -7.0 * p; break;
        case 7: semis = -12.0 * p; break;
        case 8: semis = -24.0 * p; break;
        case 9: semis = -36.0 * p; break;
        default: return; // no row: the pitch stays
        }
    } else {
        switch (m_iHarmonyIndex) {
        case 0: semis = 12.0 * (2.0 * p - 1.0); break;
        case 1: semis = 2.0 * p - 7.0; break;
        case 2: semis = 2.0 * p - 5.0; break;
        case 3: semis = 4.0 * p + 7.0; break;
        case 4: semis = 2.0 * p + 7.0; break;
        case 5: semis = 2.0 * p + 5.0; break;
        case 6: semis = double(p) + 4.0; break;
        case 7: semis = double(p) + 3.0; break;
        case 8: semis = 2.0 * p + 2.0; break;
        default: return;
        }
    }
    // The shifter redesigns (and reallocates) its anti-alias filter on every change: only
    // a real change reaches it.
    if (float(semis) == m_fShift)
        return;
    // Octave and semitone rows alike become one ratio; the stretch is its inverse.
    m_dRatio = std::pow(2.0, semis / 12.0);
    m_st->setTempo(1.0 / m_dRatio);
    // Before reading back faster, the stretched signal is band-limited below the new Nyquist.
    const float fc = float(std::min(0.45, 0.45 / std::max(m_dRatio, 1.0)) * LibCommon::sampleRate);
    for (FiltBiquad& f : m_aa)
        f.setLP(0.f, fc, 0.7f);
    m_fShift = float(semis);
}

// Moves what the stretcher has delivered into the ring, band-limited.
void fxWhammy::pull() {
    for (;;) {
        const long long unread = m_llWritten - (long long)(m_dRead);
        const int room = int(std::min<long long>(kMaxBlock, kRing - 4 - unread));
        if (room <= 0)
            return;
        const int got = int(m_st->receiveSamples(m_tmp.data, unsigned(room)));
        if (got <= 0)
            return;
        m_aa[0].process(m_tmp.data, m_tmp.data, got);
        m_aa[1].process(m_tmp.data, m_tmp.data, got);
        for (int i = 0; i < got; ++i)
            m_ring.data[(m_llWritten + i) & (kRing - 1)] = m_tmp.data[i];
        m_llWritten += got;
    }
}

// Reads n samples at the pitch ratio once the ring holds a cushion beyond them, so the
// stretcher's bursty output never leaves gaps inside the signal; false while it fills.
bool fxWhammy::receiveChunk(float* dst, int n) {
    pull();
    const double need = m_dRead + double(n) * m_dRatio + 2.0;
    const double cushion = m_bStarted ? 0.0 : double(LibCommon::sampleRate) * 0.05;
    if (double(m_llWritten) < need + cushion) {
        m_bStarted = false; // fill (again)
        return false;
    }
    m_bStarted = true;
    const float* ring = m_ring.data;
    for (int i = 0; i < n; ++i) {
        const long long k = (long long)(m_dRead);
        const float frac = float(m_dRead - double(k));
        const float a = ring[k & (kRing - 1)], b = ring[(k + 1) & (kRing - 1)];
        dst[i] = a + frac * (b - a);
        m_dRead += m_dRatio;
    }
    return true;
}

void fxWhammy::processFrame(const float* x, float* y) {
    // The pedal moves 0.1 of the way per frame.
    m_fPedal = float(double(m_fPedal) + 0.1 * (double(m_fPedalTarget) - double(m_fPedal)));
    if (std::fabs(m_fPedal - m_fPedalTarget) < 1e-7f)
        m_fPedal = m_fPedalTarget;
    setPitch();
    const float m = m_fLevel;
    const int n = kFrame;
    float* w = m_work.data;
    std::memcpy(w, x, sizeof(float) * size_t(n));
    if (!harmony()) {
        if (m_fPedal == 0.f) {
            std::memcpy(y, x, sizeof(float) * size_t(n));
            return;
        }
        m_st->putSamples(w, unsigned(n));
        if (receiveChunk(y, n)) {
            for (int i = 0; i < n; ++i)
                y[i] *= m;
        } else {
            std::memset(y, 0, sizeof(float) * size_t(n));
        }
    } else {
        m_st->putSamples(w, unsigned(n));
        receiveChunk(w, n); // while filling, the dry copy stays
        for (int i = 0; i < n; ++i)
            y[i] = (1.f - m) * x[i] + m * w[i];
    }
}

void fxWhammy::process(const ProcessParam& prm) {
    if (prm.iSamples <= 0 || !prm.ppIn || !prm.ppOut)
        return;
    processWithFade(prm.ppIn, prm.ppOut, prm.iSamples, 1, [&] {
        const float* x = prm.ppIn[0];
        float* y = prm.ppOut[0];
        // Sample by sample through the frame: each input sample goes in where the output of
        // the previous frame comes out (in place is safe: the read comes before the write).
        for (int i = 0; i < prm.iSamples; ++i) {
            const float in = x[i];
            y[i] = m_frameOut.data[m_iFramePos];
            m_frameIn.data[m_iFramePos] = in;
            if (++m_iFramePos == kFrame) {
                m_iFramePos = 0;
                processFrame(m_frameIn.data, m_frameOut.data);
            }
        }
    });
}

OV_REGISTER_FX(fxWhammy);
