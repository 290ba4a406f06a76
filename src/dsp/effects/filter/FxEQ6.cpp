/*
 * Supplies six bands to GraphicEqBase and follows them with an output gain that glides towards the
 * value set by the seventh parameter.
 */
#include "dsp/effects/filter/GraphicEqBase.h"

#include <cmath>

#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

// Six peaking bands an octave apart, with an output level.
class FxEQ6 : public GraphicEqBase {
public:
    FxEQ6() : GraphicEqBase(kBands, 6, 7, 30.f, 0.7f, false) {
        const float d[7] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
        applyDefaults(d, nullptr, 7);
    }
    // Both texts in the signed decibel form the display shows.
    std::wstring paramText(int, float value) const override { return signedDbText(30.f * value - 15.f); }

protected:
    // The level spans -15 to +15 dB, the range paramText prints for every index; v = 0.5 gives a
    // gain of 1.
    void applyExtra(int, float v) override { m_fTarget = float(std::pow(10.0, (30.0 * double(v) - 15.0) / 20.0)); }
    void postProcess(float* y, int n) override {
        for (int i = 0; i < n; ++i) {
            // The gain climbs from 0 after construction, which fades the first samples in.
            m_fGain += 0.01f * (m_fTarget - m_fGain);
            y[i] *= m_fGain;
        }
    }

private:
    float m_fGain = 0.f;
    float m_fTarget = 1.f;
    static constexpr Band kBands[6] = {{Kind::Peak, 100.f},  {Kind::Peak, 200.f},  {Kind::Peak, 400.f},
                                       {Kind::Peak, 800.f},  {Kind::Peak, 1600.f}, {Kind::Peak, 3200.f}};
};

OV_REGISTER_FX(FxEQ6);
