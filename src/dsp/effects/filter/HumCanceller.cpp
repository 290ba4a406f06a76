/*
 * Cancels a periodic hum by writing channel 0 into a ring buffer and subtracting, scaled by the
 * depth, what was written one period earlier. resetHumFreq sets the distance between the two
 * indices, and process moves both in step, so the delay holds until the next call.
 */
#include "dsp/effects/filter/HumCanceller.h"

#include <algorithm>
#include <cstring>

namespace {
// Half a second at the highest supported rate; the line never grows after construction.
constexpr int kMaxLine = 48000;
} // namespace

HumCanceller::HumCanceller(bool fixed60, std::span<const DSPLib::ParamSpec> table)
    : ParamFx(table), m_bFixed60(fixed60) {
    m_line.resizeTo(kMaxLine);
    m_iLength = std::clamp(int(dspRate() * 0.5f), 1, kMaxLine);
    resetHumFreq();
}

void HumCanceller::resetHumFreq() {
    if (m_bFixed60)
        m_fHumFreq = 60.f;
    const int p = int(dspRate() / m_fHumFreq);
    m_iPeriod = std::clamp(p, 1, m_iLength - 1 > 0 ? m_iLength - 1 : 0);
    // At 44100 Hz and 60 Hz the period is 735 samples: writing starts at 735, reading at 0, and
    // the first 735 reads after a reset find zeros.
    m_iWrite = m_iPeriod % m_iLength;
    m_iRead = 0;
}

void HumCanceller::onSampleRateChanged() {
    m_iLength = std::clamp(int(dspRate() * 0.5f), 1, kMaxLine);
    std::memset(m_line.data, 0, sizeof(float) * kMaxLine);
    if (m_bFixed60)
        resetHumFreq();
    else
        setParameter(0, param(0));
}

void HumCanceller::reset() {
    std::memset(m_line.data, 0, sizeof(float) * kMaxLine);
    resetHumFreq();
}

void HumCanceller::process(float** in, float** out, int samples) {
    if (samples <= 0 || !in || !out)
        return;
    processWithFade(in, out, samples, 1, [&] {
        const float* x = in[0];
        float* y = out[0];
        float* line = m_line.data;
        const float d = m_fDepth;
        for (int i = 0; i < samples; ++i) {
            // Read before y[i] is written, so input and output may be the same buffer.
            const float v = x[i];
            line[m_iWrite] = v;
            y[i] = v - d * line[m_iRead];
            if (++m_iWrite >= m_iLength)
                m_iWrite = 0;
            if (++m_iRead >= m_iLength)
                m_iRead = 0;
        }
    });
}
