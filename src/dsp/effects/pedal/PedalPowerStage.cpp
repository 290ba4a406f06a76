/*
 * Compresses one channel sample by sample, with a voltage setting that picks the threshold range
 * and the make-up gain. onParameter() turns knobs into coefficients and targets; kernel() reads
 * them and lets the level and the threshold glide to their targets. Detector and smoothed values
 * carry over from block to block until reset(). Each concrete class calls start() from its own
 * constructor, because applying the defaults needs its levelFor(), which is pure virtual while the
 * base is being built.
 */
#include "dsp/effects/pedal/PedalPowerStage.h"

#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

#include <algorithm>
#include <cmath>

namespace {

// The voltage is coded 0, 0.001, 0.002, 0.003 and stored as given; anything from 0.003 up
// runs at 18 V.
int voltItem(float v) { return v < 0.001f ? 0 : (v < 0.002f ? 1 : (v < 0.003f ? 2 : 3)); }
std::wstring voltText(float v) {
    static const wchar_t* const kVolts[] = {L"6V", L"9V", L"12V", L"18V"};
    return v < 0.004f ? kVolts[voltItem(v)] : L"??V";
}

struct Supply {
    float high, low, makeUp;
};
// Rows are in voltItem() order. Every threshold range spans 15 dB, and the linear make-up gains
// equal 15, 10, 5 and 0 dB, e.g. 20 * log10(3.1622777) = 10.
constexpr Supply kSupplies[4] = {
    {-30.f, -45.f, 5.623413f}, {-20.f, -35.f, 3.1622777f}, {-10.f, -25.f, 1.7782794f}, {0.f, -15.f, 1.f}};

// First application: ratio (which applies the voltage again), threshold, level; the voltage and
// the times keep their defaults before that.
const DSPLib::ParamSpec kParams[PedalPowerStage::kNumParams] = {
    DSPLib::knob(L"0", 0.003f, 0, voltText),
    DSPLib::knob(L"1", 0.5f, 1),
    DSPLib::knob(L"2", 0.5f, 2),
    DSPLib::knob(L"3", 0.4f, 3),
    DSPLib::knob(L"4", 0.5f, 4),
    DSPLib::knob(L"5", 0.5f, 5),
};

// The cut points match those of speedText(), so the word shown agrees with the time in use; change
// both together.
float step3(float x) { return x < 0.3f ? 1.f : (x < 0.8f ? 0.5f : 0.f); }
const wchar_t* speedText(float x) { return x < 0.3f ? L"SLOW" : (x < 0.8f ? L"MID" : L"FAST"); }
float ratioFor(float x) { return x < 0.2f ? 1.f : (x < 0.5f ? 2.f : (x < 0.8f ? 4.f : 8.f)); }

} // namespace

PedalPowerStage::PedalPowerStage() : ParamFx(kParams) {}

void PedalPowerStage::applyVoltage() {
    const Supply& s = kSupplies[m_iVoltage];
    m_fHigh = s.high;
    m_fLow = s.low;
    // At 1:1 a voltage change moves only the threshold range.
    if (m_fRatio > 1.f) m_fMakeUp = s.makeUp;
    // Knob 4 runs from the high limit at 0 to the low limit at 1: at 9V and 0.5 the threshold is
    // 0.5 * 15 - 35 = -27.5 dB. onParameter() repeats this formula for the knob itself.
    m_fThreshold = (1.f - param(4)) * (m_fHigh - m_fLow) + m_fLow;
}

void PedalPowerStage::onParameter(int index, float v) {
    const double fs = dspRate();
    switch (index) {
    case 0:
        m_iVoltage = voltItem(v);
        applyVoltage();
        break;
    // The three steps 1, 0.5 and 0 give an attack of 80, 40.1 or 0.2 ms, and below a release of
    // 1100, 575 or 50 ms.
    case 1: m_fAttack = DynLaw::timeCoef((79.8 * double(step3(v)) + 0.2) / 1000.0, fs); break;
    case 2: m_fRelease = DynLaw::timeCoef((1050.0 * double(step3(v)) + 50.0) / 1000.0, fs); break;
    case 3:
        m_fRatio = ratioFor(v);
        // The make-up gain is left alone at 1:1, so moving to a higher ratio has to run this again
        // to bring it in.
        applyVoltage();
        break;
    case 4: m_fThreshold = (1.f - v) * (m_fHigh - m_fLow) + m_fLow; break;
    case 5: m_fLevelTarget = levelFor(v); break;
    default: break;
    }
}

std::wstring PedalPowerStage::paramText(int index, float v) const {
    switch (index) {
    case 1:
    case 2: return speedText(v);
    case 3: {
        const float r = ratioFor(v);
        return wstringWithFormat(L"%1.0f:1", double(r));
    }
    default: return ParamFx::paramText(index, v);
    }
}

// A power cycle starts the detector afresh with the smoothed values at their targets.
void PedalPowerStage::reset() {
    m_env.reset();
    m_fSmoothThreshold = m_fThreshold;
    m_fLevel = m_fLevelTarget;
    m_fGain = 1.f;
    m_fCompressing = 0.f;
}

void PedalPowerStage::onSampleRateChanged() {
    onParameter(1, param(1));
    onParameter(2, param(2));
}

// Covers level and compression but not the make-up gain. The floor keeps log10 away from zero and
// limits the reading to -200 dB.
float PedalPowerStage::getCurrentReducedGain() const { return 20.f * std::log10(std::max(m_fLevel * m_fGain, 1e-10f)); }

bool PedalPowerStage::getRealtimeData(int id, void* dst, int size) {
    if (id != 0 || !dst || size < int(sizeof(float))) return false;
    *static_cast<float*>(dst) = m_fCompressing;
    return true;
}

void PedalPowerStage::kernel(const float* x, float* y, int n) {
    // Gain change in dB per dB above the threshold: 4:1 gives -0.75, so 10 dB over is cut by 7.5
    // dB and comes out 2.5 dB over.
    const float slope = 1.f / m_fRatio - 1.f;
    for (int k = 0; k < n; ++k) {
        const float s = x[k];
        // A fixed share per sample: about 63% of a step is done after 100 samples, whatever the
        // sample rate.
        m_fLevel += (m_fLevelTarget - m_fLevel) * 0.01f;
        m_fSmoothThreshold += (m_fThreshold - m_fSmoothThreshold) * 0.01f;
        const float e = m_env.step(s, m_fAttack, m_fRelease);
        const float L = DynLaw::levelDb(e);
        float reduction = 0.f;
        if (m_fThreshold > L) {
            m_fCompressing = 0.f;
        } else {
            reduction = (L - m_fSmoothThreshold) * slope;
            m_fCompressing = 1.f;
        }
        m_fGain = std::pow(10.f, reduction / 20.f);
        y[k] = m_fLevel * m_fGain * s * m_fMakeUp;
    }
}

void PedalPowerStage::process(float** in, float** out, int samples) {
    if (!in || !out || !in[0] || !out[0] || samples <= 0) return;
    processWithFade(in, out, samples, 1, [&] { kernel(in[0], out[0], samples); });
}

void PedalPowerStage::start() {
    onSampleRateChanged();
    applyDefaults();
    // Must come before the two lines below, since it puts both smoothed values at their targets.
    reset();
    // The first few hundred samples fade in.
    m_fLevel = 0.f;
    m_fSmoothThreshold = 0.f;
}

fxZemaPedalPower::fxZemaPedalPower() { start(); }
fxZemaDistPower::fxZemaDistPower() { start(); }

OV_REGISTER_FX(fxZemaPedalPower);
OV_REGISTER_FX(fxZemaDistPower);
