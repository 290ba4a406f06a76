#pragma once

#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/framework/ParamFx.h"

// Tone equaliser of fixed low and high shelves with one or two peaks of swept centre, and an
// optional output level. The members differ only by their layout table.
class ShelfSweepEq : public ParamFx {
public:
    enum class Role { LowGain, Peak1Gain, Peak1Freq, Peak2Gain, Peak2Freq, HighGain, Level };
    enum class LevelMode { None, Direct, Smoothed };
    enum class FreqText { Stored, Computed, ComputedOneDecimal };
    struct Layout {
        int count;            // knobs: 7, or 4 with one peak
        Role roles[7];        // role of each knob index
        double gainSpan;      // band gain = span × v − span / 2 dB
        float f1Span, f1Base; // first peak: span × v + base Hz
        float f2Span, f2Base; // second peak (unused with one peak)
        float lowHz, highHz;  // shelf corners
        float peakQ;
        LevelMode level;
        FreqText freqText;
        bool textForValue;    // kept for the layouts' record: both texts now come from one formatter
    };

    explicit ShelfSweepEq(const Layout& layout);

    void onSampleRateChanged() override;
    // Outside its knobs the equaliser shows no text.
    std::wstring getParameterText(int index) override {
        return (index >= 0 && index < m_layout.count) ? ParamFx::getParameterText(index) : std::wstring();
    }
    using ParamFx::getParameterText;
    // Clears the filter memories; the output gain keeps its glide.
    void reset() override;
    void process(float** in, float** out, int samples) override;

    // Probes: band 0 low shelf, 1 first peak, 2 second peak, 3 high shelf.
    float bandGainDb(int b) const { return m_fGain[b]; }
    float peakHz(int p) const { return m_fFreq[p]; }
    float outputGain() const { return m_layout.level == LevelMode::Smoothed ? m_fSmoothGain : m_fOutGain; }

protected:
    void onParameter(int index, float value) override;
    std::wstring paramText(int index, float value) const override;

private:
    bool hasPeak2() const { return m_layout.count == 7; }
    void designBand(int b);
    std::wstring textFor(int index, double v, bool fromValue) const;

    Layout m_layout;
    float m_fSmoothGain = 0.f;
    float m_fOutGain = 1.f;
    float m_fGain[4] = {};
    float m_fFreq[2] = {};
    FiltBiquad m_band[4];
};

class fxAcousticEQRuvo : public ShelfSweepEq {
public:
    fxAcousticEQRuvo();
};
class fxAcousticEQ : public ShelfSweepEq {
public:
    fxAcousticEQ();
};
class fxPQ4Tarn : public ShelfSweepEq {
public:
    fxPQ4Tarn();
};
class FxPreEQ : public ShelfSweepEq {
public:
    FxPreEQ();
};
class FxPostEQ : public ShelfSweepEq {
public:
    FxPostEQ();
};
