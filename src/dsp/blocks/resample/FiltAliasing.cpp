#include "dsp/blocks/resample/FiltAliasing.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "platform/vdsp/vDSP.h"

FiltAliasing::FiltAliasing()
{
    const int rate = (int)LibCommon::sampleRate;
    const AntiAliasFir::Table* t = nullptr;
    if ((float)rate == LibCommon::sampleRate) t = AntiAliasFir::find(rate, 2);
    // A rate without tables runs as the DSP does at 44100 Hz.
    select(t ? t : AntiAliasFir::find(44100, 2));
}

void FiltAliasing::select(const AntiAliasFir::Table* t)
{
    if (!t) return;
    const bool fresh = t->taps != m_taps;
    m_coefs = t->coefs;
    m_taps = t->taps;
    m_name = t->name;
    if (fresh) clearHistory();
}

void FiltAliasing::setUpSampleFactor(int factor)
{
    const float sr = LibCommon::sampleRate;
    if (sr == 44100.f || sr == 48000.f || sr == 88200.f || sr == 96000.f) {
        m_factor = factor;
        const int pick = factor == 2 ? 2 : factor == 3 ? 3 : 4;
        select(AntiAliasFir::find((int)sr, pick));
    } else if (sr == 32000.f && factor >= 4) {
        m_factor = factor;
        select(AntiAliasFir::find(32000, 4));
    } else if (sr == 32000.f || sr == 22050.f) {
        m_factor = 2;
        select(AntiAliasFir::find((int)sr, 2));
    }
}

void FiltAliasing::clearHistory()
{
    std::fill(std::begin(m_line), std::end(m_line), 0.f);
    m_pos = m_taps > 0 ? m_taps - 1 : 0;
}

void FiltAliasing::vDSP_firProcess(const float* in, float* out, int n)
{
    const int L = m_taps;
    if (L < 1) return;
    const int hist = L - 1;
    constexpr int kLine = int(sizeof(m_line) / sizeof(float));
    for (int off = 0; off < n; off += kChunk) {
        const int m = std::min(kChunk, n - off);
        if (m_pos + m > kLine) {
            std::memmove(m_line, m_line + m_pos - hist, sizeof(float) * (size_t)hist);
            m_pos = hist;
        }
        std::memcpy(m_line + m_pos, in + off, sizeof(float) * (size_t)m);
        vDSP_conv(m_line + m_pos - hist, 1, m_coefs + L - 1, -1, out + off, 1, (vDSP_Length)m, (vDSP_Length)L);
        m_pos += m;
    }
}
