#pragma once
#include "dsp/effects/modulation/Octavers.h"

#include <memory>

// Drop tuning with an upper and a lower octave voice around the dropped pitch, per stereo
// side, and a stereo width.
class fxDropPitchShifter : public ParamFx {
public:
    static constexpr int kChunk = modfx::kPvChunk;
    fxDropPitchShifter();
    void onSampleRateChanged() override;
    // A power cycle gives a fresh shifter: every voice empty.
    void reset() override;
    void process(const ProcessParam& p) override;
    void capability(FxCapability& cap) override { cap.mode = 2; }

    float drop() const { return m_drop; }
    float width() const { return m_width; }
    static float dropFor(float v);

protected:
    void onParameter(int index, float value) override;

private:
    void runChunk(int channels);
    void setVoices();

    // Whole chunks, one chunk late, so the shifters see the same blocks at any host block.
    float m_in[2][kChunk] = {};
    float m_out[2][kChunk] = {};
    int m_fill = 0;
    float m_upper[2][kChunk] = {};
    float m_lower[2][kChunk] = {};
    float m_dropped[2][kChunk] = {};
    float m_mix = 0.7f;
    float m_level[4] = {0.89f, 0.6f, 0.89f, 0.6f};
    float m_width = 0.75f;
    float m_drop = 0.f;
    PvPitchShiftDn m_lowerShift[2], m_dropShift[2];
    PvPitchShiftUp m_upperShift[2];
    // Each side's upper and lower shifters see the same samples and are reset together: one
    // conversion to their internal rate serves both (the drop shifter runs only while active).
    pv::RateIn m_rateIn[2];
    // Each channel's lower and drop shifters see the same samples (and a mono input gives both
    // channels the same): the hops they share are analysed once.
    std::unique_ptr<pv::SharedAnalysis> m_dnAnalysis, m_upAnalysis;
};
