#pragma once
#include "dsp/framework/ParamFx.h"

// Stereo gain stage that can set its own level. The level knob maps through an editable
// six-point table to -60 … +6 dB; a measurement (timed or continuous) lowers the level
// whenever the gained input peaks above 0.5, so that the loudest peak lands at 0.5.
// Real-time data 0..3: input left, input right, output left, output right peak in dB.
class fxAutoGain : public ParamFx {
public:
    fxAutoGain();

    void capability(FxCapability& cap) override { cap.mode = 2; }
    void reset() override;
    void onSampleRateChanged() override { reset(); }
    void process(const ProcessParam& p) override;
    int realtimeDataSize(int id) override { return (id >= 0 && id < 4) ? 4 : 0; }
    bool getRealtimeData(int id, void* dst, int size) override;

    // Level mapping of parameter 2 without storing it; returns the new target gain.
    float setLevelValue(float x);
    // dB to level 0..1 through the table.
    float getNewParameterValue(float dB) const;
    // Applies the smoothed gain to one channel and meters it; smoothing 0 slow, 1 fast,
    // anything else holds the gain.
    void apply_gain_process_mono(float* in, float* inPeak, float* out, float* outPeak, int samples, int smoothing);

    float levelDb() const { return m_fLevelDb; }
    float targetGain() const { return m_fTargetGain; }
    float appliedGain() const { return m_fGain; }
    bool isMeasuring() const { return m_iState == 1; }
    bool isMuted() const { return m_bMuted; }

protected:
    void onParameter(int index, float value) override;
    std::wstring paramText(int index, float value) const override;

private:
    float levelToDb(float x) const;
    void adjustFromPeak();
    void applyGainStereo(float* inL, float* inR, float* outL, float* outR, int n, float k);

    bool m_bStartRequested = false;
    int m_iState = 0;
    float m_fInPeakL = 0.f, m_fOutPeakL = 0.f, m_fInPeakR = 0.f, m_fOutPeakR = 0.f;
    float m_fPeak = -10000.f;
    float m_fGain = 0.f;
    float m_fPeakGain = 0.f; // applied gain the current peak was measured with
    float m_fTargetGain = 1.f;
    float m_fLevelDb = 0.f;
    float m_fMeasureSeconds = 4.f;
    int m_iCount = 0;
    bool m_bMuted = false;
    bool m_bContinuous = false;
    float m_fLevelDbTable[6] = {6.f, -6.f, -12.f, -24.f, -36.f, -60.f};
    float m_fLevelTable[4] = {0.7f, 0.5f, 0.3f, 0.2f};
};
