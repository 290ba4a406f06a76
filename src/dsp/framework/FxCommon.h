#pragma once
#include "dsp/framework/AutoBuffer.h"
#include "dsp/framework/IFxCommon.h"
#include "dsp/framework/LibCommon.h"

#include <cstdint>
#include <cstring>
#include <utility>

// Base of every DSP effect: bypass and click-free power switching.
// An effect starts bypassed; a power change fades out over L-1 samples (L = floor(rate*0.003)),
// silences the rest of the block, switches, resets once and fades in over L samples.
class FxCommon : public LibCommon, public IFxCommon {
public:
    FxCommon();
    ~FxCommon() override = default;

    void onSampleRateChanged() override {}
    void setParameter(int, float) override {}
    float getParameter(int) override { return 0.f; }
    std::wstring getParameterText(int index) override;
    std::wstring getParameterText(int index, float value) override;
    ParameterTypeAndValueList getParameterTypeAndValueList(int index) override;
    std::wstring getParameterName(int index) override;
    void reset() override {}
    // Legacy block call; the default leaves the output unchanged.
    virtual void process(float** in, float** out, int samples) {}
    void fxOnSampleRateChanged() override;
    void process(const ProcessParam& p) override { process(p.ppIn, p.ppOut, p.iSamples); }
    // Keeps the rate as this instance's own and makes it the calling thread's current rate,
    // for the fxOnSampleRateChanged() that follows.
    void setSampleRate(float rate) override {
        m_fSampleRate = rate;
        LibCommon::sampleRate = rate;
    }
    void powerOn(bool on) override;
    float bpm() override { return m_fBpm; }
    void setBpm(float b) override { m_fBpm = b; onBpmChanged(); }
    bool getRealtimeData(int, void*, int) override { return false; }
    int realtimeDataSize(int) override { return 0; }
    bool getBinaryData(int, void*, int) override { return false; }
    int getBinaryDataSize(int) override { return 0; }
    bool setBinaryData(int, void*, int) override { return false; }
    void onBpmChanged() override {}
    void capability(FxCapability& cap) override { cap.mode = 1; }

    // State probes, used by owners and tests.
    bool isBypassed() const { return m_flags.bypassed; }
    bool isPowerRequested() const { return m_bPowerRequested; }
    bool isFading() const { return m_flags.switchPending || m_flags.fadeInPhase; }
    int fadeLength() const { return int(m_fFadeLength); }
    // The rate this instance was built or last prepared with.
    float dspRate() const { return m_fSampleRate; }
    // Samples from the start of the next block to a pending power switch (-1: none pending).
    // The holder ends a block there, so that the switch, the reset and the fade-in fall on the
    // same sample whatever the host's block size.
    int samplesToSwitch() const { return m_flags.switchPending ? (m_iFadeIndex > 0 ? m_iFadeIndex : 0) : -1; }
    // How many input (and side) buffers the effect reads, and how many output buffers it
    // writes, in a process call for `channels` channels; routing effects use more buffers than
    // channels on one side or both.
    virtual int inputCount(int channels) const { return channels; }
    virtual int outputCount(int channels) const { return channels; }

    // On, with no fade, switch or reset under way: a process call is the kernel alone.
    bool steadyOn() const {
        uint32_t w;
        std::memcpy(&w, &m_flags, sizeof w);
        return w == 0;
    }
    // A mode-1 effect's two instances (one per channel, same class, same holder) over one call in
    // one pass, as `this->process(mine)` then `twin.process(theirs)` would leave them, so that two
    // chains bound by the latency of their recurrences overlap. The holder calls it only while
    // both are steadyOn() and no buffer of one channel is a buffer of the other. False: the
    // effect has no such form (nothing was touched) and each instance runs alone.
    virtual bool processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) {
        (void)twin, (void)mine, (void)theirs;
        return false;
    }

protected:
    // Runs one block through bypass and fades. The kernel reads the input and writes the
    // output buffers itself and is called at most once. A template keeps the audio path free
    // of allocation whatever the kernel captures.
    template <class Kernel>
    void processWithFade(const ProcessParam& p, Kernel&& kernel) {
        processWithFade(p.ppIn, p.ppOut, p.iSamples, p.iChannels, std::forward<Kernel>(kernel));
    }
    template <class Kernel>
    void processWithFade(float** in, float** out, int samples, int channels, Kernel&& kernel) {
        if (m_flags.bypassed) {
            copyThrough(in, out, samples, channels);
        } else {
            if (samples > 0 && m_flags.inputFadeIn)
                fadeInIfNeed(in, in, samples, channels);
            kernel();
        }
        fadeOutThenInIfNeed(out, out, samples, channels);
    }

    void fadeInIfNeed(float** in, float** out, int samples, int channels);
    // Inline test first: outside a switch and its fade-in (nearly every call) nothing happens.
    void fadeOutThenInIfNeed(float** in, float** out, int samples, int channels) {
        if (m_flags.switchPending || m_flags.fadeInPhase) fadeOutThenIn(in, out, samples, channels);
    }

    float m_fSampleRate = LibCommon::sampleRate;
    float m_fBpm = 60.f;
    // The flags that keep a call from being the kernel alone, in one word so that steadyOn()
    // is one load.
    struct SwitchFlags {
        bool inputFadeIn = false;
        bool bypassed = true;
        bool fadeInPhase = false;
        bool switchPending = false;
    };
    static_assert(sizeof(SwitchFlags) == sizeof(uint32_t));
    SwitchFlags m_flags;
    int m_iFadeIndex = 0;
    bool m_bPowerRequested = false;
    int m_iInputFadeIndex = 0;
    bool m_bResetPending = false;
    float m_fFadeLength = 0.f;
    AutoBuffer m_ramp;

private:
    void fadeOutThenIn(float** in, float** out, int samples, int channels);
    static void copyThrough(float** in, float** out, int samples, int channels);
    void rebuildRamp();
};

// Helpers shared by the effect classes for the parameter contract.
namespace DSPLib {
// Clamp a knob value to [lo, hi]; NaN becomes lo.
inline float clampParam(float v, float lo = 0.f, float hi = 1.f) {
    if (!(v >= lo)) return lo; // catches NaN
    if (v > hi) return hi;
    return v;
}
// Decode a discrete choice coded as item*0.001 (thresholds halfway between), clamped to [0, n-1].
inline int decodeChoice(float v, int n) {
    if (!(v > 0.f)) return 0;
    int i = int(v * 1000.f + 0.5f);
    return i < 0 ? 0 : (i >= n ? n - 1 : i);
}
} // namespace DSPLib
