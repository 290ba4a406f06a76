#include "dsp/effects/pedal/fxZemaDistGEQ.h"

#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

#include <algorithm>
#include <cmath>

namespace {
const wchar_t* const kNames[fxZemaDistGEQ::kNumParams] = {
    L"0",  L"1",  L"2",  L"3",  L"4",  L"5",  L"6",  L"7",  L"8",  L"9",  L"10", L"11",
    L"12", L"13", L"14", L"15", L"16", L"17", L"18", L"19", L"20", L"21", L"22", L"23",
    L"24", L"25", L"26", L"27", L"28", L"29", L"30", L"31", L"32", L"33"};
constexpr float kFreq[fxZemaDistGEQ::kBands] = {50.f, 100.f, 200.f, 400.f, 1000.f, 2000.f, 5000.f, 10000.f};
// The frequency range's top is 0.45 of the rate; the stored range allows the highest rate's.
constexpr float kTopHz = 0.45f * 96000.f;

DSPLib::ParamSpec range(const wchar_t* name, float def, float lo, float hi) {
    DSPLib::ParamSpec s = DSPLib::knob(name, def);
    s.lo = lo;
    s.hi = hi;
    return s;
}
} // namespace

fxZemaDistGEQ::fxZemaDistGEQ() {
    m_dry.resizeTo(DSPLib::kMaxBlockSize);
    m_rows[0] = DSPLib::knob(kNames[0], 1.f);
    m_rows[1] = DSPLib::knob(kNames[1], 0.5f);
    for (int b = 0; b < kBands; ++b) {
        const int i = 2 + 4 * b;
        const float q = b == 0 || b == kBands - 1 ? 0.7f : 1.f;
        m_rows[size_t(i)] = range(kNames[i], 0.f, -24.f, 24.f);
        m_rows[size_t(i + 1)] = range(kNames[i + 1], kFreq[b], 10.f, kTopHz);
        m_rows[size_t(i + 2)] = range(kNames[i + 2], q, 0.1f, 30.f);
        m_rows[size_t(i + 3)] = range(kNames[i + 3], 0.f, 0.f, 1.f);
    }
    m_fade.fill(BiquadJumpFade(BiquadJumpFade::Path::Scalar));
    setTable(m_rows);
    applyDefaults();
}

void fxZemaDistGEQ::design(int b) {
    const int i = 2 + 4 * b;
    const float db = param(i);
    const float hz = std::clamp(param(i + 1), 10.f, 0.45f * LibCommon::sampleRate);
    const float q = std::max(param(i + 2), 0.1f);
    m_fade[size_t(b)].redesign(m_band[size_t(b)], [&](FiltBiquad& f) {
        if (b == 0) f.setHP(db, hz, q);
        else if (b == kBands - 1) f.setLP(db, hz, q);
        else f.setPK(db, hz, q);
    });
}

void fxZemaDistGEQ::onParameter(int index, float v) {
    if (index == 0) m_fMix = v;
    else if (index == 1) m_fOut = float(std::pow(10.0, (12.0 * double(v) - 6.0) / 20.0));
    else {
        const int b = (index - 2) / 4, k = (index - 2) % 4;
        if (k == 3) {
            // A band switched on starts from silence: its memory is from when it last ran, under
            // another design perhaps, and a low band rings that memory out far above its input.
            const bool on = v == 1.f;
            if (on && !m_bOn[size_t(b)]) {
                m_band[size_t(b)].clearState();
                m_fade[size_t(b)].clear();
            }
            m_bOn[size_t(b)] = on;
        } else {
            design(b);
        }
    }
}

std::wstring fxZemaDistGEQ::getParameterText(int index) {
    if (index < 0 || index >= kNumParams) return L"";
    return ParamFx::getParameterText(index);
}

std::wstring fxZemaDistGEQ::paramText(int index, float v) const {
    if (index == 0) return wstringWithFormat(L"%1.1f%%", double(100.f * v));
    // The text shows the gain that is applied.
    if (index == 1) return wstringWithFormat(L"%1.1fdB", double(12.f * v - 6.f));
    return wstringWithFormat(L"%1.1f", double(10.f * v));
}

void fxZemaDistGEQ::process(float** in, float** out, int frames) {
    processWithFade(in, out, frames, 1, [&] {
        if (!in || !out || !in[0] || !out[0] || frames <= 0) return;
        for (int pos = 0; pos < frames; pos += DSPLib::kMaxBlockSize) {
            const int n = std::min(DSPLib::kMaxBlockSize, frames - pos);
            const float* x = in[0] + pos;
            float* y = out[0] + pos;
            float* dry = m_dry.data;
            std::copy(x, x + n, dry);
            if (y != x) std::copy(x, x + n, y);
            for (int b = 0; b < kBands; ++b)
                if (m_bOn[size_t(b)]) m_fade[size_t(b)].process(m_band[size_t(b)], y, y, n);
            const float wet = m_fMix, d = 1.f - m_fMix, g = m_fOut;
            for (int k = 0; k < n; ++k) y[k] = (d * dry[k] + wet * y[k]) * g;
        }
    });
}

OV_REGISTER_FX(fxZemaDistGEQ);
