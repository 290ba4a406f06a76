#pragma once
#include "dsp/blocks/lfo/DelayBPM.h"
#include "dsp/blocks/filters/BiquadLanes.h"
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/lfo/LFO.h"
#include "dsp/framework/AutoBuffer.h"
#include "dsp/framework/ParamFx.h"

#include <array>
#include <string>

// Knob curves, note choice and the interpolated ring read of the pedal modulation modules.
namespace PedalMod {

// Mix curve (not clamped: p(1) = 1.0009).
inline float mixCurve(float x) {
    return 2.1152706f * x - 1.8343599f * x * x + 0.9410628f * x * x * x - 0.2210745f * x * x * x * x;
}
// Feedback curve, 1 at the top.
inline float feedbackCurve(float x) {
    const float v = 1.03f * (0.10472367f * x + 0.015714189f * x * x - 0.25059655f * x * x * x + 1.1044569f * x * x * x * x);
    return v < 1.f ? v : 1.f;
}
// Rate curve: the general quartic taper.
float rateCurve(float u);
// Output level: linear to silence below a quarter, then -6 dB .. +12 dB.
float levelCurve(float x);
// Note position k/13 (as the index k) picked by the synced-rate knob, slowest note first.
int noteIndexForKnob(float x);
// Seconds of note k at the tempo (below 40 BPM, or not finite, counts as 40).
float noteSeconds(int k, float bpm);
// Loop gains that could reach 1 stop just below it.
inline constexpr float kMaxLoopGain = 0.98f;

// Linear read `delay` samples behind index w of a ring of n samples, the delay kept within
// the ring (0 reads the sample written at w).
// Inline: called per tap and sample, and a position-independent library keeps an out-of-line
// function a call.
inline float readRing(const float* line, int n, int w, float delay) {
    if (!(delay >= 0.f)) delay = 0.f;
    if (delay > float(n - 2)) delay = float(n - 2);
    float r = float(w) - delay;
    if (r < 0.f) r += float(n);
    // r is finite and within (-n, n) here: the truncation stepped down below zero is its floor,
    // without the library call.
    int i = int(r);
    if (float(i) > r) --i;
    if (i >= n) i = 0, r = 0.f;
    if (i < 0) i = 0, r = 0.f;
    const float f = r - float(i);
    const int j = i + 1 >= n ? 0 : i + 1;
    return (1.f - f) * line[i] + f * line[j];
}

// Tone tilt round 750 Hz: the low shelf falls as the high shelf rises (+-8 dB, slope 1).
// The two shelves run as one chain, with their memories here.
struct ToneTilt {
    FiltBiquad low, high;
    BiquadLanes::Memory memory[2];
    void set(float x) {
        low.setLS((1.f - x) * 16.f - 8.f, 750.f, 4.f);
        high.setHS(16.f * x - 8.f, 750.f, 4.f);
    }
    void process(float* x, int n) {
        FiltBiquad* const f[2] = {&low, &high};
        BiquadLanes::Memory* const m[2] = {&memory[0], &memory[1]};
        BiquadLanes::run<2>(f, m, x, x, n);
    }
    void clear() {
        low.clearState();
        high.clearState();
        for (auto& m : memory) m.clear();
    }
};

} // namespace PedalMod

// The frame the first-generation modulation modules share: 13 knobs addressed by index, tempo
// sync, a depth modulator on the main LFO, tone tilt and low cut on the wet path, and the
// gliding mix and level of the output stage. Each module adds knobs 3, 7 and 8, its own curves
// and a kernel run per channel over the wet buffer.
class PedalModFrame : public ParamFx {
public:
    static constexpr int kNumParams = 13;

    void capability(FxCapability& cap) override { cap.mode = 2; }
    void process(const ProcessParam& p) override;
    using FxCommon::process;
    std::wstring getParameterText(int index) override;
    void onBpmChanged() override;
    void onSampleRateChanged() override;

    // Probes for owners and tests.
    float rateHz() const { return m_fRate; }
    bool synced() const { return m_iSync != 0; }
    float levelTarget() const { return m_fLevel; }
    float mixTarget() const { return m_fMix; }
    // The last block's modulation values of a channel (samples or LFO units, per module).
    const float* modulation(int ch) const { return ch == 0 ? m_modL.data : m_modR.data; }
    float wetGain() const { return m_fWetGain; }

protected:
    struct Defaults {
        float v[kNumParams];
    };
    PedalModFrame();
    // End of the module's constructor: applies the defaults in the frame's order.
    void start(const Defaults& d);

    void onParameter(int index, float value) override;
    std::wstring paramText(int index, float value) const override;

    // The module's parts.
    virtual float freeRate(float x) const = 0;
    virtual float mixFor(float x) const = 0;
    virtual float feedbackFor(float x) const = 0;
    // Knobs 3, 7 and 8 (and any the module takes over); false: not the module's.
    virtual bool moduleKnob(int index, float x) = 0;
    // Text of a knob the module owns; false: the frame's text.
    virtual bool moduleText(int index, float x, std::wstring& out) const = 0;
    // Module state brought to the current rate (sizes, clears); the LFOs are the frame's.
    virtual void moduleRateChanged() = 0;
    // One channel's wet buffer in place, with its modulation values.
    virtual void kernel(int ch, float* wet, const float* mod, int n) = 0;
    // Samples of the next chunk a block is cut into (a module on a fixed control grid cuts at
    // its grid so that the sound does not depend on the host's blocks).
    virtual int chunkLength(int remaining) { return remaining < DSPLib::kMaxBlockSize ? remaining : DSPLib::kMaxBlockSize; }
    // After the frame applied one of its knobs (a module whose knob depends on it re-applies).
    virtual void knobApplied(int) {}
    // The dry term of a mono block (the flanger's reference); null: the input.
    virtual const float* monoDry() const { return nullptr; }
    // Called after the knobs changed by a knob that re-applies others.
    void reapply(int index) { onParameter(index, param(index)); }
    void restartLfos();
    // The wet path's tone and low-cut filters back to silence.
    void clearWetFilters() {
        for (auto& t : m_tilt) t.clear();
        for (auto& f : m_cut) f.clearState();
        for (auto& m : m_cutMemory) m.clear();
    }
    float fs() const { return LibCommon::sampleRate; }

    LFO m_lfo;
    LFO m_depthMod;
    float m_fRate = 1.f;
    float m_fFeedback = 0.f;
    float m_fWetGain = 1.f;
    float m_fMixSmooth = 0.f;
    float m_fLevelSmooth = 0.f;
    // The tone filters run before the kernel (the phaser) instead of after it.
    bool m_bFilterFirst = false;
    // Without the depth modulator the main LFO's values reach the kernel as they are.
    bool m_bDepthMod = true;

private:
    void block(const ProcessParam& p, int from, int n);
    void filterWet(int C, float* wl, float* wr, int n);

    std::array<DSPLib::ParamSpec, kNumParams> m_rows{};
    int m_iSync = 0;
    int m_iNote = 13;
    float m_fMix = 0.f;
    float m_fLevel = 1.f;
    PedalMod::ToneTilt m_tilt[2];
    FiltBiquad m_cut[2];
    BiquadLanes::Memory m_cutMemory[2];
    AutoBuffer m_wetL, m_wetR, m_modL, m_modR, m_depth;
};
