#pragma once
#include <array>

#include "dsp/blocks/filters/BiquadJumpFade.h"
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/effects/amps_designer/DesignerSlotBank.h"
#include "dsp/effects/amps_designer/DesignerStage.h"
#include "dsp/framework/AutoBuffer.h"
#include "dsp/framework/ParamFx.h"

// The designer's parametric EQs: a low shelf, peaks and a high shelf whose settings are taken
// as physical values (dB, Hz, Q), with a wet/dry mix and an output level.
class DesignerParametricEQ : public ParamFx {
public:
    static constexpr int kMaxBands = 8;
    struct Voice {
        int bands;
        float levelSpanDb;    // output level: (2 span x value - span) dB
        float freqLimit;      // highest band frequency used (0: none beyond the rate's)
        float shelfQLimit;    // highest shelf Q used (0: only the general limit)
    };
    void reset() override;
    void process(float** in, float** out, int frames) override;
    bool processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) override;
    void onSampleRateChanged() override;

    // Physical ranges the bands accept.
    static constexpr float kGainDb = 40.f, kMinHz = 10.f, kMinQ = 0.1f, kMaxQ = 40.f;
    DesignerParametricEQ(const DesignerParametricEQ&) = delete;
    DesignerParametricEQ& operator=(const DesignerParametricEQ&) = delete;

protected:
    explicit DesignerParametricEQ(const Voice& v);

private:
    void onParameter(int index, float k) override;
    std::wstring paramText(int index, float k) const override;
    void design(int band);
    void listBands();
    void kernel(const float* in, float* out, int n);
    // Whether a band in the cascade is fading from its old design.
    bool fading() const;
    // processTwin past the flat AVX2 call (out of line, so that call needs no frame).
    bool jointBands(DesignerParametricEQ& o, const ProcessParam& mine, const ProcessParam& theirs);
    // out = (mix wet + (1 - mix) dry) level; out may be wet or dry.
    void finish(const float* wet, const float* dry, float* out, int n) const;

    Voice m_voice;
    std::array<DSPLib::ParamSpec, 2 + 4 * kMaxBands> m_rows{};
    FiltBiquad m_band[kMaxBands];
    // A band's frequency, gain or Q may jump far (a shelf across octaves, a narrow peak sent low).
    BiquadJumpFade m_fade[kMaxBands];
    float m_mix = 1.f, m_level = 1.f;
    AutoBuffer m_dry;
    // The bands that are on, as one cascade (points into m_band, so no copies).
    FiltBiquad* m_list[kMaxBands] = {};
    int m_count = 0;
    unsigned m_on = 0; // bit b: band b is in the cascade
};

class zemaEQ : public DesignerParametricEQ {
public:
    zemaEQ();
};

class zemaEQ5 : public DesignerParametricEQ {
public:
    zemaEQ5();
};

// The designer's eight-band graphic EQ with fixed centres and an output level.
class zemaPeaveyEQ : public ParamFx {
public:
    zemaPeaveyEQ();
    void reset() override;
    void process(float** in, float** out, int frames) override;
    bool processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) override;

private:
    void onParameter(int index, float k) override;
    std::wstring paramText(int index, float k) const override;
    // The eight peaks as slots, their cascade kept in lane form between blocks.
    Designer::SlotBank m_bank;
    float m_level = 1.f;
};
