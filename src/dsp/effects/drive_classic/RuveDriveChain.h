#pragma once
#include <algorithm>

#include "dsp/blocks/curves/AudioNonLinearCurve.h"
#include "dsp/blocks/resample/AudioUpDn.h"
#include "dsp/blocks/resample/FiltAliasing.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/blocks/gain/KnobLaws.h"
#include "dsp/framework/AutoBuffer.h"
#include "dsp/framework/ParamFx.h"

namespace DriveClassic {

// Rates with their own tone and anti-alias tables.
bool isTableRate(float rate);

// Builds a 5-row tone table {gL, gM, gH, cL, cH} for a rate from band gains and split corners.
void buildToneTable(float table[5][5], const float gains[5][3], const float cornersHz[5][2], float rate);

// Three-band tone control driven by a table, like GainKnob, but its band gains take their glide
// step every kGlideSpan samples counted across blocks, so the glide time does not follow the
// host's block size.
class ToneKnob {
public:
    static constexpr int kGlideSpan = 32;
    static constexpr double kGlide = 0.02809301250211038;

    void setTable(const float (*table)[5]) { m_table = table; }
    void setKnob(float knob);
    void process(const float* in, float* out, int n);
    void clearSignal() { m_yL = m_yH = 0.f; }

    float targetGain(int band) const { return m_target[band]; }
    float gain(int band) const { return m_gain[band]; }
    float cLow() const { return m_cL; }
    float cHigh() const { return m_cH; }

private:
    const float (*m_table)[5] = nullptr;
    float m_knob = 0.f;
    float m_target[3] = {0.f, 0.f, 0.f};
    float m_gain[3] = {0.f, 0.f, 0.f};
    float m_cL = 1.f, m_cH = 1.f;
    float m_yL = 0.f, m_yH = 0.f;
    int m_phase = 0; // samples since the last glide step
};

// Per-sample smoothed gain on the default knob curve, for knob ranges beyond 1 (Taper stops at 1).
class CurveGain {
public:
    void setKnob(float knob, float maxKnob);
    void process(const float* in, float* out, int n);
    float target() const { return m_target; }
    float gain() const { return m_gain; }

private:
    float m_target = 0.f;
    float m_gain = 0.f;
};

// The common overdrive curve of the drive pedals; its input is held below the pole of the
// rational (a = 3.1563), where it would otherwise blow up on hot signals. The numerator
// (0.5, -0.14147711) comes scaled in some pedals: twice for the Muff, three times for the OCD.
void setOverdriveCurve(AudioNonLinearCurve& c, float pre, float post, float n1 = 0.5f, float n2 = -0.14147711f);
void overdriveCurve(const AudioNonLinearCurve& c, float* x, int n);

// The asymmetric piecewise clip curve of the OCD.
float pieceClip(float x);

inline float knobCurve(float v) { return KnobLaw::taperQuartic(v); }

} // namespace DriveClassic

// Frame of the RUVE drive chain: knob storage, one mono channel, the 2x oversampled shaper.
class RuveDriveChain : public ParamFx {
public:
    static constexpr int kFactor = 2;

    using FxCommon::process;
    void process(float** in, float** out, int n) override;
    // Clears the signal memories (filters, anti-alias histories) and redesigns the sections;
    // knob gains keep their glide state, so a reset repeats the same sound.
    void reset() override;

protected:
    explicit RuveDriveChain(std::span<const DSPLib::ParamSpec> table);

    // The knob action, with the value as stored (inside its range).
    virtual void applyKnob(int index, float value) = 0;
    void onParameter(int index, float value) final { applyKnob(index, value); }
    // Runs the chain on at most DSPLib::kMaxBlockSize samples; in may equal out.
    virtual void kernel(const float* in, float* out, int n) = 0;
    // Zeroes the class's own filter memories; reset then redesigns through onSampleRateChanged.
    virtual void clearSignal() = 0;

    float knob(int i) const { return param(i); }
    // Applies a stored value again where a rate-dependent design needs it before the rest.
    void reapply(int index) { setParameter(index, param(index)); }
    // Factor 2 to both anti-alias filters for the current rate.
    void setOversampling();
    // Up-samples x, filters, shapes each raised-rate sample, filters and down-samples into x.
    template <class Shape>
    void oversample(float* x, int n, Shape&& shape) {
        float* os = m_os.data;
        if (m_preAlias) m_aa1.vDSP_firProcessRepeated(x, os, n, m_factor);
        else AudioUpDn::upSample(x, os, m_factor, n);
        shape(os, n * m_factor);
        m_aa2.vDSP_firProcessKeepLast(os, x, n * m_factor, m_factor);
    }
    // Runs run(in, out, m) over sub-blocks that end on a grid of kControlSpan samples counted
    // across blocks, calling step() at each grid point: knob glides that a model takes "once per
    // block" then keep the same timing whatever the host's block size.
    static constexpr int kControlSpan = 32;
    template <class Step, class Run>
    void controlled(const float* in, float* out, int n, Step&& step, Run&& run) {
        int i = 0;
        while (i < n) {
            if (m_ctlPhase == 0) step();
            const int m = std::min(n - i, kControlSpan - m_ctlPhase);
            run(in + i, out + i, m);
            i += m;
            m_ctlPhase = (m_ctlPhase + m) % kControlSpan;
        }
    }
    // Table rate in use: the current rate when it has tables, else the last one that had.
    float tableRate();

    int m_factor = kFactor;
    // The first-generation pedals shape the repeated samples directly and filter only after.
    bool m_preAlias = true;
    FiltAliasing m_aa1, m_aa2;
    AutoBuffer m_os; // sized once for the largest block at factor 2
    float m_tableRate = 44100.f;
    int m_ctlPhase = 0;
};
