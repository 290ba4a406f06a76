#pragma once
#include "dsp/blocks/curves/AudioNonLinearCurve.h"
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/blocks/analysis/WindowMeter.h"
#include "dsp/effects/delay/TapeDelayLine.h"
#include "dsp/framework/AutoBuffer.h"
#include "dsp/framework/ParamFx.h"

#include <atomic>
#include <memory>

// Three-head tape echo: saturating record stage, three heads at fixed spacing with random
// wobble, head combinations, two-band tone on the repeats, pan and a level meter.
// The two generations share this chain; the newer one smooths its gains, slides the tape speed
// slowly and filters every repeat inside the head lines.
class TapeEchoBase : public ParamFx {
public:
    using TapeDelayLine = DelayFx::TapeDelayLine;
    static constexpr int kNumKnobs = 14;
    static constexpr int kHeads = 3;

    void reset() override;
    void onSampleRateChanged() override;
    void onBpmChanged() override;
    void capability(FxCapability& cap) override { cap.mode = 2; }
    void process(const ProcessParam& p) override;
    using FxCommon::process;
    bool getRealtimeData(int id, void* dst, int size) override;
    int realtimeDataSize(int id) override { return id == 0 ? 4 : 0; }

    // Probes for owners and tests.
    float headTarget(int k) const { return m_lines[k]->targetDelay; }
    double headDelay(int k) const { return m_lines[k]->currentDelay; }
    float lineFeedback() const { return m_lines[0]->feedback; }
    int lineLength() const { return m_lines[0]->length(); }
    float wobbleLow() const { return m_fModLo; }
    float wobbleHigh() const { return m_fModHi; }

protected:
    explicit TapeEchoBase(bool zede2);
    void onParameter(int index, float v) override { applyKnob(index, v); }
    std::wstring paramText(int index, float value) const override;

private:
    void applyKnob(int index, float v);
    void applyHeadTimes();
    void applyFeedback();
    float headMs(int k, float t) const;
    std::wstring headText(int k) const;
    void kernel(const ProcessParam& p, int pos, int n);
    void clearLines();

    const bool m_bZa2;
    float m_fInGain = 1.f, m_fOutGain = 1.f;
    int m_iMode = 6;
    float m_fSyncFrac[kHeads] = {};
    float m_fSync = 1.f;
    float m_fEchoVol = 0.5f;
    float m_fWetL = 1.f, m_fWetR = 1.f;
    float m_fModLo = 0.f, m_fModHi = 0.f;
    AutoBuffer m_work;
    FiltOnePole m_inHP;
    AudioNonLinearCurve m_curve;
    FiltBiquad m_bass, m_treble;
    std::unique_ptr<TapeDelayLine> m_lines[kHeads];
    AutoBuffer m_head[kHeads];
    AutoBuffer m_echo;
    DelayFx::WobbleRandom m_random;
    int m_iWobbleCount = 0;
    // Published as dB for the meter reader; silence reads -20.
    WindowMeter m_meter;
    // Smoothed gains of the newer generation (they start silent).
    float m_sIn = 0.f, m_sOut = 0.f, m_sEcho = 0.f, m_sWetL = 0.f, m_sWetR = 0.f;
    static constexpr float kEchoMax = 1.4125376f;
};
