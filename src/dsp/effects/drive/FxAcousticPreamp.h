#pragma once
#include <atomic>

#include "dsp/blocks/curves/AudioNonLinearCurve.h"
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/blocks/gain/Taper.h"
#include "dsp/effects/drive/DriveFxBase.h"

// Acoustic preamp: pad and polarity, a brilliance shelf, a drive level into a gentle tube
// curve, a switchable low cut, a three-band equaliser, a feed-forward compressor, a smoothed
// output level and a peak meter (real-time value 0, in dB from -20 to +3) at the base rate.
// Knobs: 0 low, 1 mid, 2 high, 3 pad, 4 polarity, 5 output, 6 drive, 7 compressor,
// 8 brilliance, 9 low cut, 10 stored only.
class FxAcousticPreamp : public DriveFxBase {
public:
    FxAcousticPreamp();
    void onSampleRateChanged() override;
    void reset() override;
    bool getRealtimeData(int id, void* dst, int size) override;
    int realtimeDataSize(int id) override { return id == 0 ? int(sizeof(float)) : 0; }

protected:
    void applyKnob(int index, float value) override;
    void kernel(const float* in, float* out, int n) override;

private:
    float m_pad = 1.f, m_polarity = 1.f;
    float m_outTarget = 1.f, m_out = 0.f;
    Taper m_drive;
    AudioNonLinearCurve m_curve;
    FiltOnePole m_dc1, m_dc2;
    FiltBiquad m_brilliance, m_lowCut, m_low, m_mid, m_high;
    // Compressor.
    float m_threshold = 6.f, m_thresholdSmooth = 0.f, m_ratio = 1.f;
    float m_attack = 0.f, m_release = 0.f, m_env = 0.f, m_levelDb = -96.f, m_reductionDb = 0.f, m_gain = 1.f;
    // Meter: read by the editor's thread, written by the audio thread.
    int m_meterCount = 0;
    float m_meterPeak = 0.f;
    std::atomic<float> m_meterDb{0.f};
};
