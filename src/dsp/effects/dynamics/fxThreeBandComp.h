#pragma once

#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/effects/dynamics/RuveCompressor.h"
#include "dsp/framework/ParamFx.h"

// Multiband compressor: two low-pass crossovers split low, mid and high bands that sum back
// to the input exactly; each band has its own compressor and gain, then an output gain.
// Realtime ids 0..2: gain reduction of the low, mid and high band (float dB, -20..0).
class fxThreeBandComp : public ParamFx {
public:
    fxThreeBandComp();

    void onSampleRateChanged() override;
    void onParameter(int index, float x) override;
    std::wstring paramText(int index, float x) const override;
    // Clears the band detectors and the crossover memories.
    void reset() override;
    void process(float** in, float** out, int samples) override;
    bool getRealtimeData(int id, void* dst, int size) override;
    int realtimeDataSize(int id) override { return (id >= 0 && id <= 2) ? 4 : 0; }

    const RUVE::compressor& band(int i) const { return m_band[i]; }
    float crossover(int i) const { return m_fCross[i]; }

private:
    float m_fOutSmooth = 0.f, m_fOutTarget = 1.f;
    RUVE::compressor m_band[3];
    FiltBiquad m_cross1, m_cross2;
    AutoBuffer m_low, m_mid, m_high;
    float m_fCross[2] = {174.f, 2640.f};
};
