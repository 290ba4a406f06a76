/*
 * Runs one channel through a replaceable FIR by one of two routes, chosen afresh for each block
 * from parameter 11. New taps become a whole new filter that is published, and the kernel and
 * reset() pick it up through acquire(), so the filter in use is not edited in place. Knob changes
 * store coefficients and gains that the kernel reads when it next runs. Both routes leave a copy
 * of their signal in m_pre, which the closing EQ blends with its own output.
 */
#include "dsp/effects/amps_designer/zemaCabAMCombine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "dsp/blocks/gain/Taper.h"
#include "dsp/framework/FxRegistry.h"

namespace {
// Knobs start at 0 except three: 6 at 1 makes the EQ mix fully wet, and 15 at 1 keeps the low-pass
// out of the cascade.
constexpr auto kTable = [] {
    std::array<DSPLib::ParamSpec, zemaCabAMCombine::kNumParams> t{};
    for (int i = 0; i < zemaCabAMCombine::kNumParams; ++i) t[size_t(i)] = Designer::knob(i, 0.f);
    t[2].def = 0.4f;
    t[6].def = 1.f;
    t[15].def = 1.f;
    return t;
}();
float eqDb(float k) { return 30.f * k - 15.f; }
} // namespace

zemaCabAMCombine::zemaCabAMCombine() : ParamFx(kTable) {
    m_pre.assign(size_t(DSPLib::kMaxBlockSize), 0.f);
    m_dry.assign(size_t(DSPLib::kMaxBlockSize), 0.f);
    // A one followed by zeros is the identity response, so the stage has valid taps before any are
    // delivered.
    std::vector<float> unit(512, 0.f);
    unit[0] = 1.f;
    installTaps(std::move(unit));
    m_fir.acquire(); // nothing runs yet: take the first taps now
    onSampleRateChanged();
    applyDefaults();
}

void zemaCabAMCombine::onSampleRateChanged() { m_chain.designFixed(); }

// The filter is loaded before the move, which empties the local vector. m_taps keeps the same
// values so that getBinaryData() can hand them back.
void zemaCabAMCombine::installTaps(std::vector<float> taps) {
    auto fir = std::make_unique<ProcessFIR>();
    fir->SetFIRLength(int(taps.size()));
    fir->SetFIRCoef(taps.data());
    m_taps = std::move(taps);
    m_fir.publish(std::move(fir));
}

bool zemaCabAMCombine::getBinaryData(int id, void* buffer, int size) {
    // A destination declared smaller than the data is refused rather than overrun.
    if (id != 0 || !buffer || size < int(m_taps.size() * sizeof(float))) return false;
    std::memcpy(buffer, m_taps.data(), m_taps.size() * sizeof(float));
    return true;
}

int zemaCabAMCombine::getBinaryDataSize(int id) { return id == 0 ? int(m_taps.size() * sizeof(float)) : 0; }

bool zemaCabAMCombine::setBinaryData(int id, void* data, int size) {
    // Under one tap there is no filter to take.
    if (id != 0 || !data || size < 4) return false;
    // The division drops a trailing partial float: 10 bytes give two taps and the last 2 bytes are
    // ignored.
    std::vector<float> taps(size_t(size) / 4);
    std::memcpy(taps.data(), data, taps.size() * sizeof(float));
    for (float& v : taps)
        if (!std::isfinite(v)) v = 0.f; // a broken tap must not poison the convolution
    installTaps(std::move(taps));
    return true;
}

void zemaCabAMCombine::onParameter(int index, float k) {
    switch (index) {
    case 0: {
        bool known = false;
        // The returned type is not used: this stage holds no built-in response, so a cabinet that
        // is not modelled sends the input straight to the tail.
        m_chain.selectCabinet(k, &known);
        break;
    }
    case 1: m_chain.setMicrophone(k); break;
    case 2: m_chain.setLevel(k); break;
    case 3:
    case 4: m_chain.setPosition(param(3), param(4)); break;
    case 5: m_chain.setBlend(k); break;
    case 6: m_eqMix = k; break;
    case 7: m_outLevel = std::pow(10.f, (30.f * k - 15.f) / 20.f); break;
    case 8:
    case 9:
    case 10: {
        FiltBiquad& f = m_eq[index - 8];
        const float db = eqDb(k);
        // The exact comparison works at mid-travel: k = 0.5 gives 30 * 0.5 - 15 = 0 with no
        // rounding.
        if (db == 0.f)
            f.setCoeffs(1.f, 0.f, 0.f, 0.f, 0.f); // a flat band passes the signal bit for bit
        else if (index == 8)
            f.setLS(db, 150.f, 0.7f);
        else if (index == 9)
            f.setPK(db, 2000.f, 0.7f);
        else
            f.setHS(db, 5000.f, 0.7f);
        break;
    }
    case 12: m_responseMix = k; break;
    case 13:
        // Only exactly 0 takes the high-pass out; its coefficients are still designed, so they
        // always match the knob.
        m_hpOn = k != 0.f;
        m_hp.setHP(0.f, 20.f + 680.f * Taper::curve(0, k), 1.f);
        break;
    case 15:
        m_lpOn = k != 1.f;
        m_lp.setLP(0.f, 3000.f + 11000.f * Taper::curve(0, k), 1.f);
        break;
    // Spans -24 to +6 dB, with unity near k = 0.8.
    case 17: m_responseLevel = float(std::pow(10.0, (30.0 * k - 24.0) / 20.0)); break;
    default: break; // 11 is read by the kernel; 14, 16 and 18 are only stored
    }
}

void zemaCabAMCombine::reset() {
    m_chain.reset();
    if (ProcessFIR* f = m_fir.acquire()) f->clearHistory();
    m_hp.clearState();
    m_lp.clearState();
    for (FiltBiquad& f : m_eq) f.clearState();
}

void zemaCabAMCombine::process(float** in, float** out, int frames) {
    processWithFade(in, out, frames, 1, [&] {
        // m_pre and m_dry hold kMaxBlockSize samples, so longer calls must be split.
        for (int pos = 0; pos < frames; pos += DSPLib::kMaxBlockSize) {
            const int m = std::min(frames - pos, DSPLib::kMaxBlockSize);
            kernel(in[0] + pos, out[0] + pos, m);
        }
    });
}

void zemaCabAMCombine::kernel(const float* in, float* out, int n) {
    if (n <= 0) return;
    ProcessFIR* fir = m_fir.acquire();
    float* pre = m_pre.data();
    if (param(11) <= 0.5f) {
        m_chain.stepLevel();
        if (m_chain.modelled())
            m_chain.runModel(in, out, n);
        else if (out != in)
            std::copy(in, in + n, out);
        m_chain.runTail(out, n);
        // Taken ahead of the convolution, so on this route an EQ mix below 1 also brings back
        // signal that has not passed the FIR.
        std::copy(out, out + n, pre);
        if (fir) fir->Process(out, out, n);
    } else {
        float* dry = m_dry.data();
        std::copy(in, in + n, dry); // an in-place call keeps its dry signal for the mix
        if (fir)
            fir->Process(dry, out, n);
        else
            std::copy(dry, dry + n, out);
        FiltBiquad* cuts[] = {&m_hp, &m_lp};
        // Selects a run of the array: high-pass alone gives 0 to 1, low-pass alone 1 to 2, both 0
        // to 2, and neither 1 to 1, a count of zero.
        const int from = m_hpOn ? 0 : 1, to = m_lpOn ? 2 : 1;
        FiltBiquad::vDSP_processCascade(cuts + from, to - from, out, out, n);
        const float mix = m_responseMix, level = m_responseLevel;
        for (int i = 0; i < n; ++i) out[i] = ((1.f - mix) * dry[i] + mix * out[i]) * level;
        // Here the copy already includes the FIR, cuts, mix and level, so the EQ mix blends only
        // the EQ itself.
        std::copy(out, out + n, pre);
    }
    FiltBiquad* eq[std::size(m_eq)];
    for (size_t k = 0; k < std::size(m_eq); ++k) eq[k] = &m_eq[k];
    FiltBiquad::vDSP_processCascade(eq, int(std::size(m_eq)), out, out, n);
    const float mix = m_eqMix, level = m_outLevel;
    // The output level scales both halves of the blend, so it still acts when the EQ mix is 0.
    for (int i = 0; i < n; ++i) out[i] = (mix * out[i] + (1.f - mix) * pre[i]) * level;
}

OV_REGISTER_FX(zemaCabAMCombine);
