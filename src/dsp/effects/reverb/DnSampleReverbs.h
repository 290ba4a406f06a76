#pragma once
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/blocks/resample/RateBridge.h"
#include "dsp/effects/reverb/RevmodelDnSample.h"
#include "dsp/framework/AutoBuffer.h"
#include "dsp/framework/ParamFx.h"

// The half-rate stream of the down-sampled rooms: every second host sample (counted over the
// stream, not per block) goes down; each internal sample y[j] comes back as (y[j] + y[j-1]) / 2
// at its own host sample and as y[j] at the next one. Any block length gives the same stream.
class HalfRateStream {
public:
    static constexpr int kMaxInternal = 4096 / 2 + 1;
    void clear() {
        m_downPhase = 0;
        m_xPrev = 0.f;
        m_phase = 0;
        m_last = 0.f;
    }
    // The 2:1 linear-interpolation bridge's arithmetic: each kept sample lies zero back towards
    // the one before, x + (prev - x) * 0 in double (so -0, infinities and NaN come out as the
    // bridge gives them).
    int down(const float* in, int n, float* out) {
        if (n <= 0) return 0;
        const int first = m_downPhase;
        int m = 0;
        for (int i = first; i < n; i += 2, ++m) {
            const double x = double(in[i]), prev = double(i > 0 ? in[i - 1] : m_xPrev);
            out[m] = float(x + (prev - x) * 0.0);
        }
        m_xPrev = in[n - 1];
        m_downPhase = (first + n) & 1;
        return m;
    }
    // Where o's down() stands, as the same input would have left this one.
    void followDown(const HalfRateStream& o) {
        m_downPhase = o.m_downPhase;
        m_xPrev = o.m_xPrev;
    }
    // Internal samples of the last down() call back to its n host samples (in place not allowed).
    void up(const float* in, float* out, int n) {
        // The state in locals: out could alias it otherwise. Host samples in pairs (the mean
        // with the sample before, then the sample), without a branch per sample.
        if (n <= 0) return;
        int i = 0, j = 0;
        float last = m_last;
        if (m_phase != 0) out[i++] = last;
        for (; i + 2 <= n; i += 2, ++j) {
            const float y = in[j];
            out[i] = (y + (j > 0 ? in[j - 1] : last)) * 0.5f;
            out[i + 1] = y;
        }
        if (j > 0) last = in[j - 1];
        if (i < n) {
            const float y = in[j];
            out[i] = (y + last) * 0.5f;
            last = y;
            m_phase = 1;
        } else {
            m_phase = 0;
        }
        m_last = last;
    }

private:
    int m_downPhase = 0;
    float m_xPrev = 0.f;
    int m_phase = 0;
    float m_last = 0.f;
};

// Six-tap early reflections with feedback, at the internal rate, in a ring of a set length.
class DnEarlyRing {
public:
    static constexpr int kMax = 700;
    static constexpr int kTaps = 6;
    static constexpr int kBaseTaps[kTaps] = {74, 258, 235, 71, 21, 52};
    static constexpr float kWeights[kTaps] = {0.490154f, 0.48868f, 0.47646f, 0.463416f, 0.439657f, 0.424322f};
    void setup(int length, const int* taps);
    void clear();
    // in1 null: mono input; otherwise the ring takes the average of the two.
    void process(const float* in0, const float* in1, float* early, int n);
    int length() const { return m_length; }
    int tap(int k) const { return m_taps[k]; }

private:
    // Three slots past the longest ring: the runs read whole four-lane groups.
    float m_ring[kMax + 3] = {};
    int m_length = 300;
    int m_taps[kTaps] = {74, 258, 235, 71, 21, 52};
    int m_pos = 0;
};

// Mono reverb of the first amp-designer generation: nine voicings of one half-rate Freeverb
// tank with early reflections, tone shelves, high and low cut, a DC blocker and a dry/wet
// balance. Channel 0 is processed; a second channel gets a copy.
class FxFreeverbDnSample : public ParamFx {
public:
    static constexpr int kNumParams = 7;
    static constexpr int kTypes = 9;
    struct Type {
        const wchar_t* name;
        float roomLo, roomHi;
        int roomTaper; // 0 linear, 1 taper A, 2 taper B
        float dampLo, dampHi;
        int dampTaper;
        float early, late, tankWet;
        bool lowShelf;
        float earlyDb, earlyHz, earlyQ;
        float tankDb, tankHz, tankQ;
    };
    static const Type kTypeTable[kTypes];
    static float taper(int kind, float v);
    static int typeOf(float v) { return std::min(int(v * 10.f), 8); }

    FxFreeverbDnSample();
    // Outside its knobs the reverb shows a blank.
    std::wstring getParameterText(int index) override {
        return (index >= 0 && index < kNumParams) ? ParamFx::getParameterText(index) : std::wstring(L" ");
    }
    using ParamFx::getParameterText;
    void capability(FxCapability& cap) override { cap.mode = 2; }
    void reset() override;
    void onSampleRateChanged() override;
    void process(const ProcessParam& p) override;

    // Probes for tests.
    const RevmodelDnSample& tank() const { return m_tank; }
    const DnEarlyRing& early() const { return m_ring; }
    float roomValue() const { return m_room; }
    float dampingHz() const { return m_dampHz; }

protected:
    void onParameter(int index, float value) override;

private:
    void kernel(const float* in, float* out, int n);

    FiltBiquad m_tankTone, m_earlyTone, m_highCut, m_lowCut, m_antiAlias, m_antiImage;
    AutoBuffer m_aa, m_dn, m_tankOut, m_earlySum, m_dry;
    HalfRateStream m_stream;
    DnEarlyRing m_ring;
    RevmodelDnSample m_tank;
    FiltOnePole m_dc;
    float m_level = 0.f, m_levelTarget = 1.f;
    float m_dryGain = 0.f, m_dryTarget = 1.f, m_wetGain = 0.f, m_wetTarget = 1.f;
    int m_type = 2;
    float m_room = 0.8f, m_dampHz = 14600.f;
    float m_earlyLevel = 0.899f, m_lateLevel = 0.899f;
};

// Stereo room of the HD cabinet (no registry id; the cabinet engine holds one): pre-delay,
// early reflections and a true-stereo half-rate tank, a Haas-delayed mid/side width stage and a
// dry/wet balance. Its delays are fixed in samples and its filter frequencies scale with the
// host rate, so it gives the same samples at every rate.
class FxFreeverbRoomStereoDnSample : public ParamFx {
public:
    static constexpr int kNumParams = 8;
    static constexpr float kDesignRate = 44100.f;
    static constexpr int kPreDelayRing = 1200;
    static constexpr int kWidthRing = 110;
    static constexpr int kWidthDelay = 88;

    FxFreeverbRoomStereoDnSample();
    std::wstring getParameterText(int index) override {
        return (index >= 0 && index < kNumParams) ? ParamFx::getParameterText(index) : std::wstring(L" ");
    }
    using ParamFx::getParameterText;
    void capability(FxCapability& cap) override { cap.mode = 2; }
    void reset() override;
    void onSampleRateChanged() override;
    void process(const ProcessParam& p) override;
    // process() for a caller whose two inputs hold the same samples (ppIn[1] is not read): the
    // same output bits with one front half (filter, pre-delay, half-rate stream) for both sides.
    void processEqualInputs(const ProcessParam& p);

    // Probes for tests.
    const RevmodelStereoDnSample& tank() const { return m_tank; }
    int preDelaySetting() const { return m_preDelay; }

protected:
    void onParameter(int index, float value) override;
    std::wstring paramText(int index, float value) const override;

private:
    // A frequency stated for the internal stream, as designed at the host rate.
    float internalHz(float f) const { return f * 2.f * dspRate() / kDesignRate; }
    template <bool Same>
    void kernel(const float* inL, const float* inR, float* outL, float* outR, int n);
    void catchUpRight();

    FiltBiquad m_earlyTone, m_tankTone[2], m_highCut[2], m_lowCut[2], m_antiAlias[2], m_antiImage[2];
    AutoBuffer m_aa[2], m_dn[2], m_tankOut[2], m_earlySum, m_dry[2], m_spare;
    HalfRateStream m_stream[2];
    DnEarlyRing m_ring;
    RevmodelStereoDnSample m_tank;
    FiltOnePole m_dc[2];
    float m_level = 0.f, m_levelTarget = 0.5f;
    float m_dryGain = 0.f, m_dryTarget = 1.f, m_wetGain = 0.f, m_wetTarget = 1.f;
    float m_side = 1.f, m_mid = 1.f, m_trim = 1.f;
    float m_preRing[2][kPreDelayRing] = {};
    int m_prePos = 0;
    int m_preDelay = 5;
    float m_widthRing[kWidthRing] = {};
    int m_widthPos = 0;
    // The right front half skipped by equal-input calls; the next two-input call catches it up.
    bool m_rightBehind = false;
};
