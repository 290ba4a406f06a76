/*
 * Keeps the settings, filter state and work buffers that a wah effect carries from one audio block
 * to the next. Knob changes arrive through onParameter and audio through process. Several
 * quantities come as a current value beside a target, so a change can be stored at once and
 * reached gradually. The probes read plain fields, except the pedal position, which is atomic.
 */
#pragma once
#include <atomic>

#include "dsp/blocks/curves/AudioNonLinearCurve.h"
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/framework/ParamFx.h"

// Wah pedal: one swept resonant filter (low-pass, band-pass or peak) moved by the pedal, an
// LFO or an envelope follower; six voicings set the sweep range; optional tube-curve boost in
// front, bass/treble peaks and dry/wet mix. Realtime id 0: smoothed pedal position (float).
class FxWahHD : public ParamFx {
public:
    FxWahHD();

    void onSampleRateChanged() override;
    // Outside its twelve knobs the pedal reads -1 and shows "empty".
    float getParameter(int index) override { return (index >= 0 && index < 12) ? ParamFx::getParameter(index) : -1.f; }
    // An index such as -1 or 12 is answered here, so ParamFx gets only 0 to 11 from this method.
    std::wstring getParameterText(int index) override {
        return (index >= 0 && index < 12) ? ParamFx::getParameterText(index) : std::wstring(L"empty");
    }
    using ParamFx::getParameterText;
    void reset() override;
    void process(float** in, float** out, int samples) override;
    bool getRealtimeData(int id, void* dst, int size) override;
    // 4 is the byte size of the one float behind id 0; other ids report 0 bytes.
    int realtimeDataSize(int id) override { return id == 0 ? 4 : 0; }

    // Probes.
    float currentFrequency() const { return m_fFreq; }
    float currentQ() const { return m_fQ; }
    float sweepMin() const { return m_fSweepMin; }
    float sweepMax() const { return m_fSweepMax; }
    // Relaxed order makes this read atomic but orders nothing else, so the other probes may belong
    // to a different moment.
    float pedal() const { return m_fPedal.load(std::memory_order_relaxed); }
    int controlMode() const { return m_iControlMode; }
    // The type is held as a float; its starting value of -1 comes out as the integer -1.
    int filterType() const { return int(m_fType); }
    float lfoRate() const { return m_fLfoRate; }
    int envelopeWindowLength() const { return m_iWinLen; }
    float dryTarget() const { return m_fDryTarget; }
    float wetTarget() const { return m_fWetTarget; }

    static int modelFor(float x);
    static float lfoRateFor(float x);

protected:
    void onParameter(int index, float value) override;
    std::wstring paramText(int index, float value) const override;

private:
    void setType(int type);
    void setModel(int model);
    void kernel(const float* x, float* y, int n);

    float m_fType = -1.f;
    float m_fTypeLevel = 0.f, m_fTypeLevelTarget = 1.f;
    float m_fFreq = 400.f;
    float m_fSweepMin = 450.f, m_fSweepMax = 1620.f;
    float m_fQ = 1.f, m_fQScale = 1.f;
    float m_fMakeup = 0.f, m_fMakeupTarget = 1.f;
    float m_fEnvelope = 0.f;
    float m_fS1 = 0.f, m_fS2 = 0.f;
    // Atomic, so a reader on another thread gets a whole value while the pedal moves; the plain
    // target below gives no such guarantee.
    std::atomic<float> m_fPedal{0.f};
    float m_fPedalTarget = 0.f;
    float m_fSensitivity = 2.5f;
    float m_fDetectorGain = 15.0085144f;
    float m_fAttackTime = 0.1f, m_fAttackCoef = 0.f;
    float m_fReleaseTime = 0.01f, m_fReleaseCoef = 0.f;
    float m_fHeldMean = 0.f;
    int m_iWinIndex = 0;
    int m_iWinLen = 44;
    AutoBuffer m_window;
    int m_iControlMode = 0;
    AutoBuffer m_wet, m_det;
    FiltBiquad m_detEmphasis, m_bass, m_treble, m_voicing;
    FiltOnePole m_hp1, m_hp2;
    AudioNonLinearCurve m_shaper;
    float m_fBoost = 0.f, m_fBoostTarget = 1.f;
    float m_fHeelOffset = 0.f, m_fToeOffset = 0.f;
    float m_fHeelWeighted = 0.f, m_fToeWeighted = 0.f;
    int m_iLfoCounter = 0;
    float m_fLfoRate = 1.f;
    int m_iModel = 2;
    // Dry and wet both start at 0 with a wet target of 1, so the initial mix heads from silence to
    // fully wet.
    float m_fDry = 0.f, m_fWet = 0.f, m_fDryTarget = 0.f, m_fWetTarget = 1.f;
    int m_iBoost = 1;
};
