/*
 * Splits one channel into three bands, compresses each in place and sums them under a gliding
 * output gain. Parameters come in groups of six: five go to a band's compressor, and the sixth is
 * a crossover or the output level. The band buffers are scratch space for one chunk, while
 * filters, compressors and the output glide keep their state between blocks.
 */
#include "dsp/effects/dynamics/fxThreeBandComp.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/effects/dynamics/DynUtil.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

namespace {
// Per band: threshold, ratio, attack, release, gain, then a crossover (the last one: output).
const DSPLib::ParamSpec kParams[18] = {
    DSPLib::knob(L"0", 0.6f),  DSPLib::knob(L"1", 0.8f),  DSPLib::knob(L"2", 0.3f),  DSPLib::knob(L"3", 0.5f),
    DSPLib::knob(L"4", 0.4f),  DSPLib::knob(L"5", 0.1f),  DSPLib::knob(L"6", 0.8f),  DSPLib::knob(L"7", 0.2f),
    DSPLib::knob(L"8", 0.1f),  DSPLib::knob(L"9", 0.4f),  DSPLib::knob(L"10", 0.6f), DSPLib::knob(L"11", 0.3f),
    DSPLib::knob(L"12", 1.0f), DSPLib::knob(L"13", 0.5f), DSPLib::knob(L"14", 0.f),  DSPLib::knob(L"15", 0.5f),
    DSPLib::knob(L"16", 0.4f), DSPLib::knob(L"17", 0.5f),
};
} // namespace

fxThreeBandComp::fxThreeBandComp() : ParamFx(kParams) {
    // Sized once here, so process() needs no allocation but must work in chunks of at most
    // kMaxBlock.
    for (AutoBuffer* b : {&m_low, &m_mid, &m_high})
        b->resizeTo(DynUtil::kMaxBlock);
    for (RUVE::compressor& c : m_band)
        c.setKnee(0.5f);
    onSampleRateChanged();
    applyDefaults();
    // The output gain starts at zero, so the first samples rise from silence to the target.
    m_fOutSmooth = 0.f;
}

void fxThreeBandComp::onSampleRateChanged() {
    for (RUVE::compressor& c : m_band)
        c.setSampleRate(LibCommon::sampleRate);
}

void fxThreeBandComp::onParameter(int index, float x) {
    if (index == 5) {
        // Covers 60 to 1200 Hz, while the upper crossover covers 1200 to 6000 Hz, so the two can
        // meet but not change places.
        m_fCross[0] = 1140.f * x + 60.f;
        m_cross1.setLP(0.f, DynUtil::safeFreq(m_fCross[0]), 0.7f);
        return;
    }
    if (index == 11) {
        m_fCross[1] = 4800.f * x + 1200.f;
        m_cross2.setLP(0.f, DynUtil::safeFreq(m_fCross[1]), 0.7f);
        return;
    }
    if (index == 17) {
        m_fOutTarget = DynUtil::dbToLin(20.0 * x - 10.0);
        return;
    }
    // Index 8 gives band 1 and case 2, the mid band's attack. Indices 5, 11 and 17 have already
    // returned.
    RUVE::compressor& c = m_band[index / 6];
    switch (index % 6) {
    // Inverted, so turning the knob up lowers the threshold; paramText() shows 0.6 as -9.6 dB and
    // 1 as -20 dB.
    case 0: c.setThreshold(1.f - x); break;
    case 1: c.setRatio(x); break;
    case 2: c.setAttack(x); break;
    case 3: c.setRelease(x); break;
    case 4: c.setGain(x); break;
    }
}

void fxThreeBandComp::reset() {
    m_cross1.clear();
    m_cross2.clear();
    // Applying the stored crossovers after the clear leaves both filters with their corners set,
    // whatever clear() does to the coefficients.
    setParameter(5, param(5));
    setParameter(11, param(11));
    for (RUVE::compressor& c : m_band)
        c.clearDetector();
}

std::wstring fxThreeBandComp::paramText(int index, float x) const {
    const double xd = x;
    if (index == 5)
        return wstringWithFormat(L"%1.0fHz", 1140.0 * xd + 60.0);
    if (index == 11)
        return wstringWithFormat(L"%1.0fHz", 4800.0 * xd + 1200.0);
    if (index == 17)
        return wstringWithFormat(L"%1.1fdB", 20.0 * xd - 10.0);
    if (index >= 0 && index < 17) {
        switch (index % 6) {
        case 0: return wstringWithFormat(L"%1.1fdB", (1.0 - xd) * 26.0 - 20.0);
        // Shows the ratio the band actually runs at.
        case 1: return wstringWithFormat(L"%1.1f:1", std::pow(10.0, xd));
        case 2: {
            const double ms = 99.5 * xd + 0.5;
            // Attack spans 0.5 to 100 ms; only values under 1 ms need the decimal.
            return wstringWithFormat(ms < 1.0 ? L"%1.1fms" : L"%1.0fms", ms);
        }
        case 3: return wstringWithFormat(L"%1.0fms", 1980.0 * xd + 20.0);
        case 4: return wstringWithFormat(L"%1.1fdB", 24.0 * xd - 12.0);
        }
    }
    return wstringWithFormat(L"%1.1f", xd * 10.0);
}

void fxThreeBandComp::process(float** in, float** out, int samples) {
    if (samples <= 0 || !in || !out)
        return;
    processWithFade(in, out, samples, 1, [&] {
        for (int pos = 0; pos < samples; pos += DynUtil::kMaxBlock) {
            const int n = std::min(DynUtil::kMaxBlock, samples - pos);
            const float* x = in[0] + pos;
            float* y = out[0] + pos;
            float* lo = m_low.data;
            float* mi = m_mid.data;
            float* hi = m_high.data;
            // Both low-passes read the full input rather than running in series, which lets the
            // bands be formed by subtraction.
            m_cross1.vDSP_process(x, lo, n);
            m_cross2.vDSP_process(x, mi, n);
            for (int i = 0; i < n; ++i) {
                // The high band must be taken before mi is overwritten. With x = 1, mi = 0.7 and
                // lo = 0.2, the bands become 0.3, 0.5 and 0.2, which add up to 1 again.
                hi[i] = x[i] - mi[i];
                mi[i] = mi[i] - lo[i];
            }
            m_band[0].process(lo, lo, n);
            m_band[1].process(mi, mi, n);
            m_band[2].process(hi, hi, n);
            for (int i = 0; i < n; ++i) {
                m_fOutSmooth += 0.01f * (m_fOutTarget - m_fOutSmooth);
                y[i] = (lo[i] + mi[i] + hi[i]) * m_fOutSmooth;
            }
        }
    });
}

bool fxThreeBandComp::getRealtimeData(int id, void* dst, int size) {
    // An unknown id has size 0 and can pass this test, so the id range is checked separately
    // before it indexes m_band.
    if (size < realtimeDataSize(id)) return false; // a short buffer gets nothing
    if (!dst || id < 0 || id > 2)
        return false;
    float v = m_band[id].getCurrentReducedGain();
    // NaN is caught first because std::clamp would let it through; it reads as -20 dB.
    v = std::isnan(v) ? -20.f : std::clamp(v, -20.f, 0.f);
    std::memcpy(dst, &v, sizeof(float));
    return true;
}

OV_REGISTER_FX(fxThreeBandComp);
