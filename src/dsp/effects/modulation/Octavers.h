#pragma once
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/gain/Taper.h"
#include "dsp/blocks/pitch/PvPitchShiftDn.h"
#include "dsp/blocks/pitch/PvPitchShiftUp.h"
#include "dsp/framework/ParamFx.h"

#include <immintrin.h>

#include <algorithm>
#include <iterator>

namespace modfx {
// Host samples per kernel pass: every work buffer is fixed.
inline constexpr int kPvChunk = 256;
// One shifted voice: copy, shift, x 4, level.
template <class Shifter>
inline void pvVoice(Shifter& s, Taper& level, const float* in, float* out, int n) {
    s.process(in, out, n);
    for (int i = 0; i < n; ++i) out[i] *= 4.f;
    level.process(out, out, unsigned(n));
}
// The same from samples already at the shifter's internal rate (see pv::Engine::processConverted).
template <class Shifter>
inline void pvVoiceConverted(Shifter& s, Taper& level, const float* x, int m, float* out, int n) {
    s.processConverted(x, m, out, n);
    for (int i = 0; i < n; ++i) out[i] *= 4.f;
    level.process(out, out, unsigned(n));
}

// Feeds a kernel whole chunks of kPvChunk samples, one chunk late, so the shifters always see
// the same block whatever the host's block size (they would otherwise move with it).
struct PvChunker {
    float in[kPvChunk] = {};
    float out[kPvChunk] = {};
    int fill = 0;
    void clear() {
        std::fill(std::begin(in), std::end(in), 0.f);
        std::fill(std::begin(out), std::end(out), 0.f);
        fill = 0;
    }
    // A stretch up to the chunk's end at a time (x may be y: each stretch is read before it is
    // written). min(16, v) then max(-16, .) is the clamp below, NaN and signed zeros included.
    template <class Kernel>
    void run(const float* x, float* y, int n, Kernel&& kernel) {
        const __m128 hi = _mm_set1_ps(16.f), lo = _mm_set1_ps(-16.f);
        for (int i = 0; i < n;) {
            const int take = std::min(n - i, kPvChunk - fill);
            float* to = in + fill;
            int k = 0;
            for (; k + 4 <= take; k += 4) _mm_storeu_ps(to + k, _mm_max_ps(lo, _mm_min_ps(hi, _mm_loadu_ps(x + i + k))));
            for (; k < take; ++k) {
                // Absurd levels would overflow the shifters' spectra and leave them disturbed long
                // after; +24 dBFS is far above any playing level.
                const float v = x[i + k];
                to[k] = v > 16.f ? 16.f : v < -16.f ? -16.f : v;
            }
            std::copy(out + fill, out + fill + take, y + i);
            fill += take;
            i += take;
            if (fill == kPvChunk) {
                kernel(in, out);
                fill = 0;
            }
        }
    }
};
} // namespace modfx

// Dry signal plus one octave down and one octave up (the upper voice darkened and warmed).
class FxOctaver : public ParamFx {
public:
    FxOctaver();
    void onSampleRateChanged() override;
    // A power cycle gives a fresh octaver: shifters and filters empty.
    void reset() override;
    void process(const ProcessParam& p) override;

protected:
    void onParameter(int index, float value) override;

private:
    void runChunk(const float* in, float* out);
    modfx::PvChunker m_chunker;
    float m_dry[modfx::kPvChunk] = {};
    float m_down[modfx::kPvChunk] = {};
    float m_up[modfx::kPvChunk] = {};
    Taper m_dryLevel, m_downLevel, m_upLevel;
    PvPitchShiftDn m_shiftDn;
    PvPitchShiftUp m_shiftUp;
    // Both shifters see the same samples and are reset together: one conversion serves both.
    pv::RateIn m_rateIn;
    FiltBiquad m_lp, m_ls;
};

// Dry signal plus one octave down through a switchable bass peak.
class FxBassOctaver : public ParamFx {
public:
    FxBassOctaver();
    void onSampleRateChanged() override;
    void reset() override;
    void process(const ProcessParam& p) override;
    float peakHz() const { return m_peakHz; }

protected:
    void onParameter(int index, float value) override;

private:
    void runChunk(const float* in, float* out);
    modfx::PvChunker m_chunker;
    float m_peakHz = 150.f;
    float m_dry[modfx::kPvChunk] = {};
    float m_oct[modfx::kPvChunk] = {};
    Taper m_dryLevel, m_octLevel;
    PvPitchShiftDn m_shift;
    FiltBiquad m_peak;
};
